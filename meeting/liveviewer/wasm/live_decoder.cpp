// The live viewer page's decoder as WebAssembly: a LiveSession behind a C interface. The page
// copies each message into the session's input buffer, feeds it, and reads the picture, the
// pointer, the tasks and the control state straight from the module's memory.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "live_session.h"
#include "viewer_messages.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#define LIVE_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define LIVE_EXPORT extern "C"
#endif

namespace {

constexpr uint32_t kLiveInputMax = kVgpLargeBufferSize + 1;

struct LiveDecoder {
  LiveSession session;
  std::vector<uint8_t> input;
  std::string tasksJson;
  int32_t dirty[4] = {};
  // visible, slot, x, y, hot-spot x, hot-spot y, shape serial
  int32_t pointer[7] = {};
  // status known, permitted, remote side has control, in control, times regained, refusals
  int32_t control[6] = {};
  // The last message built for the page to send.
  uint8_t outgoing[kVgpViewerMessageMax] = {};
};

}  // namespace

LIVE_EXPORT LiveDecoder* live_create() {
  return new LiveDecoder();
}

LIVE_EXPORT void live_destroy(LiveDecoder* d) {
  delete d;
}

LIVE_EXPORT void live_reset(LiveDecoder* d) {
  d->session.reset();
}

// Room for one message of `length` bytes. A frame longer than any host message is passed as its
// first kVgpLargeBufferSize + 1 bytes, which the session refuses as too long.
LIVE_EXPORT uint8_t* live_input(LiveDecoder* d, uint32_t length) {
  if (length > kLiveInputMax) return nullptr;
  if (d->input.size() < length || d->input.empty()) d->input.resize(std::max<size_t>(length, 1));
  return d->input.data();
}

// Feeds the first `length` bytes of the input buffer: a ViewerStatus (0 drawn, 1 ignored, higher
// a refusal). Every frame counts, an empty one too.
LIVE_EXPORT int live_feed(LiveDecoder* d, uint32_t length) {
  if (length > d->input.size()) return int(ViewerStatus::kTooLong);
  return int(d->session.feed(d->input.data(), length));
}

LIVE_EXPORT const char* live_status_text(int status) {
  return viewerStatusText(static_cast<ViewerStatus>(status));
}

LIVE_EXPORT int live_width(LiveDecoder* d) {
  return d->session.width();
}
LIVE_EXPORT int live_height(LiveDecoder* d) {
  return d->session.height();
}
LIVE_EXPORT int live_bpp(LiveDecoder* d) {
  return d->session.bitsPerPixel();
}
LIVE_EXPORT uint32_t live_messages(LiveDecoder* d) {
  return uint32_t(d->session.messages());
}
LIVE_EXPORT uint32_t live_refused(LiveDecoder* d) {
  return uint32_t(d->session.refused());
}

// width x height x 4 bytes for an ImageData; valid until the next feed.
LIVE_EXPORT const uint8_t* live_rgba(LiveDecoder* d) {
  return d->session.rgba();
}

// left, top, width, height of the area changed since the last call (width 0: nothing).
LIVE_EXPORT const int32_t* live_take_dirty(LiveDecoder* d) {
  const LiveRect r = d->session.takeDirty();
  d->dirty[0] = r.left;
  d->dirty[1] = r.top;
  d->dirty[2] = r.empty() ? 0 : r.width;
  d->dirty[3] = r.empty() ? 0 : r.height;
  return d->dirty;
}

// width x height bytes, 1 where the pixel is shared.
LIVE_EXPORT const uint8_t* live_hosted_mask(LiveDecoder* d) {
  return d->session.hostedMask().data();
}

LIVE_EXPORT const int32_t* live_pointer(LiveDecoder* d) {
  const LivePointer& p = d->session.pointer();
  const LivePointerShape* shape = p.shape();
  d->pointer[0] = p.visible() ? 1 : 0;
  d->pointer[1] = p.slot();
  d->pointer[2] = p.x();
  d->pointer[3] = p.y();
  d->pointer[4] = shape ? shape->hotX : 0;
  d->pointer[5] = shape ? shape->hotY : 0;
  d->pointer[6] = int32_t(p.shapeSerial());
  return d->pointer;
}

// 32 x 32 x 4 bytes each, or null when no shape is visible: the pixels drawn in their colour, and
// those that invert what lies beneath.
LIVE_EXPORT const uint8_t* live_pointer_paint(LiveDecoder* d) {
  const LivePointerShape* shape = d->session.pointer().shape();
  return shape ? shape->paint.data() : nullptr;
}
LIVE_EXPORT const uint8_t* live_pointer_invert(LiveDecoder* d) {
  const LivePointerShape* shape = d->session.pointer().shape();
  return shape ? shape->invert.data() : nullptr;
}

LIVE_EXPORT uint32_t live_tasks_serial(LiveDecoder* d) {
  return d->session.tasksSerial();
}
// UTF-8 JSON, valid until the next call.
LIVE_EXPORT const char* live_tasks_json(LiveDecoder* d) {
  d->tasksJson = d->session.tasksJson();
  return d->tasksJson.c_str();
}

LIVE_EXPORT const int32_t* live_control(LiveDecoder* d) {
  const LiveControl& c = d->session.control();
  d->control[0] = c.statusKnown;
  d->control[1] = c.permitted;
  d->control[2] = c.remoteHasControl;
  d->control[3] = c.inControl();
  d->control[4] = int32_t(c.regained);
  d->control[5] = int32_t(c.refusals);
  return d->control;
}

// 1 when the request is to be sent.
LIVE_EXPORT int live_take_control(LiveDecoder* d) {
  return d->session.takeControl() ? 1 : 0;
}
LIVE_EXPORT int live_give_back_control(LiveDecoder* d) {
  return d->session.giveBackControl() ? 1 : 0;
}

// ---- Messages the page sends ----
// Each builds one message into the decoder's outgoing buffer (live_outgoing) and returns its
// length; the page sends that many bytes from there before it builds the next.

LIVE_EXPORT const uint8_t* live_outgoing(LiveDecoder* d) {
  return d->outgoing;
}

LIVE_EXPORT uint32_t live_build_remote_control_request(LiveDecoder* d, uint32_t action) {
  return uint32_t(
      buildRemoteControlRequest(d->outgoing, sizeof(d->outgoing), static_cast<uint8_t>(action)));
}

LIVE_EXPORT uint32_t live_build_activate_task(LiveDecoder* d, uint32_t window) {
  return uint32_t(buildActivateTask(d->outgoing, sizeof(d->outgoing), window));
}

// kind VGP_INPUT_CHARACTER: code is the character's byte; VGP_INPUT_KEY: the virtual key. 0 for
// any other kind.
LIVE_EXPORT uint32_t live_build_key_input(LiveDecoder* d, uint32_t kind, uint32_t state,
                                          uint32_t code) {
  const uint16_t keyState = static_cast<uint16_t>(state);
  if (kind == VGP_INPUT_CHARACTER) {
    return uint32_t(buildCharacterInput(d->outgoing, sizeof(d->outgoing), keyState,
                                        static_cast<uint8_t>(code)));
  }
  if (kind == VGP_INPUT_KEY) {
    return uint32_t(
        buildKeyInput(d->outgoing, sizeof(d->outgoing), keyState, static_cast<uint16_t>(code)));
  }
  return 0;
}

// x and y as the page's canvas has them, held to the 16 bits the message carries.
LIVE_EXPORT uint32_t live_build_mouse_input(LiveDecoder* d, uint32_t flags, int32_t x, int32_t y) {
  auto field = [](int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 0xFFFF)); };
  return uint32_t(buildMouseInput(d->outgoing, sizeof(d->outgoing), static_cast<uint8_t>(flags),
                                  field(x), field(y)));
}
