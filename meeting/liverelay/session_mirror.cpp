#include "session_mirror.h"

#include <algorithm>
#include <unordered_map>

#include "vgp_codec.h"
#include "vgp_messages.h"

namespace {

RelayMessage copyOf(const uint8_t* message, size_t length) {
  return RelayMessage(message, message + length);
}

void append(std::vector<SharedRelayMessage>* out, const std::optional<RelayMessage>& message) {
  if (message) out->push_back(std::make_shared<const RelayMessage>(*message));
}

// A rectangle of pixels that share one state; rows with the same runs are merged.
struct StateRect {
  int left, top, width, height;
  ViewerPixelState state;
};

struct Run {
  int left, right;  // right exclusive
  ViewerPixelState state;
  int top;  // first row of the rectangle this run continues
};

// Shared and obscured areas as rectangles: runs of one state on a row continue the rectangle
// above when they start and end at the same columns.
std::vector<StateRect> stateRects(const ViewerPicture& picture) {
  std::vector<StateRect> rects;
  std::vector<Run> open, next;
  const int w = picture.width(), h = picture.height();
  for (int y = 0; y <= h; ++y) {
    next.clear();
    if (y < h) {
      for (int x = 0; x < w;) {
        const ViewerPixelState state = picture.state(x, y);
        int end = x + 1;
        while (end < w && picture.state(end, y) == state) ++end;
        if (state != ViewerPixelState::kNotShared) next.push_back({x, end, state, y});
        x = end;
      }
    }
    // Both lists are ordered by column and their runs do not overlap within a list.
    size_t o = 0;
    for (Run& run : next) {
      while (o < open.size() && open[o].left < run.left) {
        const Run& done = open[o++];
        rects.push_back({done.left, done.top, done.right - done.left, y - done.top, done.state});
      }
      if (o < open.size() && open[o].left == run.left && open[o].right == run.right &&
          open[o].state == run.state) {
        run.top = open[o++].top;
      }
    }
    for (; o < open.size(); ++o) {
      const Run& done = open[o];
      rects.push_back({done.left, done.top, done.right - done.left, y - done.top, done.state});
    }
    open.swap(next);
  }
  return rects;
}

// Fills screen-data messages of at most kSnapshotMessageLimit bytes, one after another.
class ScreenDataWriter {
 public:
  explicit ScreenDataWriter(std::vector<SharedRelayMessage>* out) : out_(out) { begin(); }

  void region(const StateRect& r, enumVGPScreenDataType kind) {
    if (!builder_->addRegionRect(r.left, r.top, r.width, r.height, kind)) {
      flush();
      builder_->addRegionRect(r.left, r.top, r.width, r.height, kind);
    }
  }

  // Raw rows, bytesPerPixel each pixel, compressed when that is shorter.
  void pixels(int left, int top, int width, int height, const uint8_t* rows, int rowBytes,
              bool eightBit) {
    const int length = rowBytes * height;
    positions_.resize(static_cast<size_t>(VGP::entryCapacity(length)));
    kinds_.resize(positions_.size());
    coded_.resize(static_cast<size_t>(VGP::outputCapacity(length)));
    const int codedLength =
        eightBit ? VGP::compress(rows, length, coded_.data(), positions_.data(), kinds_.data())
                 : VGP::compress24(rows, length, coded_.data(), positions_.data(), kinds_.data());
    const bool compressed = codedLength > 0 && codedLength < length;
    const uint8_t* data = compressed ? coded_.data() : rows;
    const size_t dataLength = static_cast<size_t>(compressed ? codedLength : length);
    const auto kind = eightBit ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24;
    for (int attempt = 0; attempt < 2; ++attempt) {
      size_t room = 0;
      uint8_t* area = builder_->pixelArea(&room);
      if (area && room >= dataLength) {
        std::copy(data, data + dataLength, area);
        if (builder_->commitPixelRect(left, top, width, height, kind, compressed, dataLength)) {
          return;
        }
      }
      flush();
    }
  }

  void finish() { flush(); }

 private:
  void begin() {
    buffer_.assign(SessionMirror::kSnapshotMessageLimit, 0);
    builder_.emplace(buffer_.data(), buffer_.size());
  }
  void flush() {
    const size_t length = builder_->finish();
    if (length > 0) {
      buffer_.resize(length);
      out_->push_back(std::make_shared<const RelayMessage>(std::move(buffer_)));
    }
    begin();
  }

  std::vector<SharedRelayMessage>* out_;
  RelayMessage buffer_;
  std::optional<VgpScreenDataBuilder> builder_;
  std::vector<uint16_t> positions_;
  std::vector<uint8_t> kinds_;
  std::vector<uint8_t> coded_;
};

// Raw strips stay well inside one message even when they do not compress.
constexpr int kStripBytes = 32000;

}  // namespace

void SessionMirror::feed(const uint8_t* message, size_t length) {
  if (length == 0) return;
  if (!viewerAccepted(picture_.feed(message, length))) {
    ++refused_;
    return;
  }
  switch (message[0]) {
    case VGP_GATEWAY_CONFIG:
      configuration_ = copyOf(message, length);
      if (!picture_.hasPicture()) {
        // Hosting stopped: nothing of the last session is shown to anybody any more (viewers
        // forget its tasks with its picture).
        palette_.reset();
        for (auto& slot : pointerStore_) slot.reset();
        pointerShape_.reset();
        pointerPosition_.reset();
        taskList_.reset();
        activeTask_.reset();
      }
      break;
    case VGP_PALETTE:
      palette_ = copyOf(message, length);
      break;
    case VGP_POINTER_SHAPE:
      if (message[1] == VGP_POINTER_STORE && message[3] < pointerStore_.size()) {
        pointerStore_[message[3]] = copyOf(message, length);
      }
      pointerShape_ = copyOf(message, length);
      break;
    case VGP_POINTER_POSITION:
      pointerPosition_ = copyOf(message, length);
      break;
    case VGP_ACTIVE_TASK:
      activeTask_ = copyOf(message, length);
      break;
    case VGP_TASK_LIST:
      taskList_ = copyOf(message, length);
      break;
    case VGP_HOST_IDENTIFIER:
      hostIdentifier_ = copyOf(message, length);
      break;
    default:
      break;
  }
}

std::vector<SharedRelayMessage> SessionMirror::snapshot() const {
  std::vector<SharedRelayMessage> out;
  append(&out, hostIdentifier_);
  append(&out, configuration_);
  if (picture_.hasPicture()) {
    if (picture_.bitsPerPixel() == 8) append(&out, palette_);
    appendScreenData(&out);
    for (const auto& slot : pointerStore_) append(&out, slot);
    append(&out, pointerShape_);
    append(&out, pointerPosition_);
  }
  append(&out, taskList_);
  append(&out, activeTask_);
  return out;
}

void SessionMirror::appendScreenData(std::vector<SharedRelayMessage>* out) const {
  const bool eightBit = picture_.bitsPerPixel() == 8;
  ScreenDataWriter writer(out);
  const int w = picture_.width(), h = picture_.height();
  writer.region({0, 0, w, h, ViewerPixelState::kNotShared}, VGP_SCREEN_NOT_SHARED);
  const std::vector<StateRect> rects = stateRects(picture_);
  for (const StateRect& r : rects) {
    if (r.state == ViewerPixelState::kObscured) writer.region(r, VGP_SCREEN_OBSCURED);
  }
  // Before the first palette no pixel can have been drawn; the areas above still hold.
  if (eightBit && !picture_.hasPalette()) {
    writer.finish();
    return;
  }
  // Pixels of 8-bit pictures go back to palette indices; every drawn colour came from the
  // palette, and where two entries hold one colour either index draws the same.
  std::unordered_map<uint32_t, uint8_t> indexOf;
  if (eightBit) {
    for (int i = 255; i >= 0; --i) {
      const ViewerRgb c = picture_.paletteEntry(static_cast<uint8_t>(i));
      indexOf[static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b] = static_cast<uint8_t>(i);
    }
  }
  const int bytesPerPixel = eightBit ? 1 : 3;
  uint32_t lastColour = 0xFFFFFFFF;  // no colour
  uint8_t lastIndex = 0;
  std::vector<uint8_t> strip;
  for (const StateRect& r : rects) {
    if (r.state != ViewerPixelState::kShared) continue;
    const int rowBytes = r.width * bytesPerPixel;
    const int rowsPerStrip = std::max(1, kStripBytes / rowBytes);
    for (int top = r.top; top < r.top + r.height; top += rowsPerStrip) {
      const int rows = std::min(rowsPerStrip, r.top + r.height - top);
      strip.resize(static_cast<size_t>(rowBytes) * rows);
      uint8_t* p = strip.data();
      for (int y = top; y < top + rows; ++y) {
        const uint8_t* rgb = picture_.rgb().data() + (static_cast<size_t>(y) * w + r.left) * 3;
        for (int x = 0; x < r.width; ++x, rgb += 3) {
          if (eightBit) {
            const uint32_t colour = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
            if (colour != lastColour) {  // screens are mostly runs: look up only changes
              const auto found = indexOf.find(colour);
              lastIndex = found != indexOf.end() ? found->second : 0;
              lastColour = colour;
            }
            *p++ = lastIndex;
          } else {
            *p++ = rgb[2];  // pixel data is blue, green, red
            *p++ = rgb[1];
            *p++ = rgb[0];
          }
        }
      }
      writer.pixels(r.left, top, r.width, rows, strip.data(), rowBytes, eightBit);
    }
  }
  writer.finish();
}
