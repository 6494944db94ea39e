#include "live_session.h"

#include <algorithm>

#include "screen_data.h"

LiveSession::LiveSession(ViewerLimits limits) : limits_(limits), picture_(limits) {}

void LiveSession::reset() {
  *this = LiveSession(limits_);
}

ViewerStatus LiveSession::feed(const uint8_t* message, size_t length) {
  const ViewerStatus status = dispatch(message, length);
  ++messages_;
  if (!viewerAccepted(status)) ++refused_;
  return status;
}

ViewerStatus LiveSession::dispatch(const uint8_t* message, size_t length) {
  if (length == 0 || message == nullptr) return ViewerStatus::kEmpty;
  switch (message[0]) {
    case VGP_GATEWAY_CONFIG:
      return configure(message, length);
    case VGP_SCREEN_DATA:
      return drawScreenData(message, length);
    default:
      break;
  }
  // The picture checks every other message whole; only sound ones are taken in here.
  ViewerStatus status = picture_.feed(message, length);
  if (!viewerAccepted(status)) return status;
  switch (message[0]) {
    case VGP_POINTER_SHAPE:
      return pointer_.feedShape(message, length);
    case VGP_POINTER_POSITION:
      return pointer_.feedPosition(message, length);
    case VGP_TASK_LIST:
      status = parseTaskList(message, length, &tasks_);
      if (viewerAccepted(status)) ++tasksSerial_;
      return status;
    case VGP_ACTIVE_TASK:
      activeTask_ = vgpGet32(message + 3);
      ++tasksSerial_;
      return status;
    case VGP_REMOTE_CONTROL_STATUS:
    case VGP_LOCAL_CONTROL:
    case VGP_REGAIN_LOCAL_CONTROL:
      return takeControlMessage(message, length);
    default:
      return status;
  }
}

// A configuration starts the picture afresh: a viewer joining late, or one that fell behind, is
// sent one and then the whole picture, and nothing of what it showed before may stay.
ViewerStatus LiveSession::configure(const uint8_t* message, size_t length) {
  const ViewerStatus status = picture_.feed(message, length);
  if (!viewerAccepted(status)) return status;
  if (!picture_.hasPicture()) {
    hostingStopped();
    return status;
  }
  // The picture keeps what an old screen of the same size showed: stopping it first clears it.
  const uint8_t stop[kVgpGatewayConfigLength] = {VGP_GATEWAY_CONFIG, 0, 0, 0, 0, message[5]};
  (void)picture_.feed(stop, sizeof stop);
  (void)picture_.feed(message, length);  // accepted a moment ago
  const int width = picture_.width(), height = picture_.height();
  rgba_.assign(size_t(width) * height * 4, 255);
  copyToRgba(0, 0, width, height);
  dirty_ = {0, 0, width, height};
  return status;
}

// The host forgets its pointer store and its tasks, and remote control ends.
void LiveSession::hostingStopped() {
  rgba_.clear();
  dirty_ = {};
  pointer_.forget();
  tasks_.clear();
  activeTask_ = 0;
  ++tasksSerial_;
  control_.wanted = false;
}

ViewerStatus LiveSession::drawScreenData(const uint8_t* message, size_t length) {
  const ViewerStatus status = picture_.feed(message, length);
  if (status != ViewerStatus::kDrawn) return status;
  // Drawn: the structure is sound, and every pixel rectangle lies on the picture.
  if (parseScreenData(message, length, &entries_) != ViewerStatus::kDrawn) return status;
  for (const ScreenDataEntry& entry : entries_) {
    copyToRgba(entry.left, entry.top, entry.width, entry.height);
  }
  return status;
}

ViewerStatus LiveSession::takeControlMessage(const uint8_t* message, size_t length) {
  (void)length;  // checked whole by the picture
  switch (message[0]) {
    case VGP_REMOTE_CONTROL_STATUS:
      control_.statusKnown = true;
      control_.permitted = message[1] == 0;
      if (!control_.permitted) {
        if (control_.wanted && control_.remoteHasControl) ++control_.refusals;
        control_.wanted = false;
      }
      break;
    case VGP_LOCAL_CONTROL:
      control_.remoteHasControl = message[1] == 1;
      // The local user has the keyboard and mouse again: this viewer's control has ended.
      if (!control_.remoteHasControl) control_.wanted = false;
      break;
    case VGP_REGAIN_LOCAL_CONTROL:
      control_.remoteHasControl = false;
      control_.wanted = false;
      ++control_.regained;
      break;
    default:
      break;
  }
  return ViewerStatus::kIgnored;
}

bool LiveSession::takeControl() {
  if (!control_.permitted) return false;
  control_.wanted = true;
  return true;
}

bool LiveSession::giveBackControl() {
  if (!control_.wanted) return false;
  control_.wanted = false;
  return true;
}

// Areas may reach past the picture (a shared window partly off the screen): only the part on the
// picture is copied.
void LiveSession::copyToRgba(int left, int top, int width, int height) {
  const int w = picture_.width();
  const int right = std::min(left + width, w);
  const int bottom = std::min(top + height, picture_.height());
  if (right <= left || bottom <= top) return;
  const uint8_t* rgb = picture_.rgb().data();
  for (int y = top; y < bottom; ++y) {
    const uint8_t* in = rgb + (size_t(y) * w + left) * 3;
    uint8_t* out = rgba_.data() + (size_t(y) * w + left) * 4;
    for (int x = left; x < right; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  addDirty(left, top, right - left, bottom - top);
}

void LiveSession::addDirty(int left, int top, int width, int height) {
  if (dirty_.empty()) {
    dirty_ = {left, top, width, height};
    return;
  }
  const int right = std::max(dirty_.left + dirty_.width, left + width);
  const int bottom = std::max(dirty_.top + dirty_.height, top + height);
  dirty_.left = std::min(dirty_.left, left);
  dirty_.top = std::min(dirty_.top, top);
  dirty_.width = right - dirty_.left;
  dirty_.height = bottom - dirty_.top;
}

LiveRect LiveSession::takeDirty() {
  const LiveRect dirty = dirty_;
  dirty_ = {};
  return dirty;
}

const std::vector<uint8_t>& LiveSession::hostedMask() {
  const int w = picture_.width(), h = picture_.height();
  mask_.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      mask_[size_t(y) * w + x] = picture_.state(x, y) == ViewerPixelState::kShared ? 1 : 0;
    }
  }
  return mask_;
}
