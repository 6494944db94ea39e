/*
 * Turns host messages into an RGB picture with a parallel state for each pixel. feed passes a
 * message to dispatch, which picks the handler by type byte, and then counts the outcome. A
 * configuration must come before screen data, and a palette before 8-bit pixels. Screen data goes
 * through parsing, checking and trial decoding before the first pixel changes, and the drawing
 * helpers rely on those checks for their bounds.
 */
#include "viewer_picture.h"

#include <algorithm>

#include "undrawn_messages.h"
#include "vgp_codec.h"

namespace {

// Marks an entry with no bytes in decoded_; offset 0 cannot serve, since the first kept entry
// starts there.
constexpr size_t kNotKept = SIZE_MAX;

// A limit of 0 or less becomes 1. At the top, 16384 x 16384 x 3 is 805306368, which still fits a
// 32-bit int.
int clampSide(int side) {
  return std::clamp(side, 1, kViewerLargestSide);
}

}  // namespace

ViewerRgb viewerHatchColour(ViewerPixelState state, int x, int y) {
  switch (state) {
    case ViewerPixelState::kObscured:
      // Constant x - y gives one diagonal and constant x + y the other. Pixel (3, 11) is on a dark
      // obscured line, as -8 & 7 is 0; (3, 5) is on a dark not-shared line, as 8 & 7 is 0.
      return ((x - y) & 7) == 0 ? ViewerRgb{0x50, 0x50, 0x50} : ViewerRgb{0x90, 0x90, 0x90};
    case ViewerPixelState::kNotShared:
      return ((x + y) & 7) == 0 ? ViewerRgb{0x80, 0x80, 0x80} : ViewerRgb{0xC0, 0xC0, 0xC0};
    case ViewerPixelState::kShared:
      break;
  }
  return {};
}

ViewerPicture::ViewerPicture(ViewerLimits limits)
    : limits_{clampSide(limits.maxWidth), clampSide(limits.maxHeight), limits.keptDecodedBytes} {}

ViewerStatus ViewerPicture::feed(const uint8_t* message, size_t length) {
  const ViewerStatus status = dispatch(message, length);
  ++counts_.messages;
  if (status == ViewerStatus::kDrawn) {
    ++counts_.drawn;
  } else if (status == ViewerStatus::kIgnored) {
    ++counts_.ignored;
  } else {
    ++counts_.refused;
  }
  // The type byte is read only after acceptance, since an empty or null message has none.
  if (viewerAccepted(status)) ++counts_.byType[message[0]];
  return status;
}

ViewerStatus ViewerPicture::dispatch(const uint8_t* message, size_t length) {
  if (length == 0 || message == nullptr) return ViewerStatus::kEmpty;
  if (length > kVgpLargeBufferSize) return ViewerStatus::kTooLong;
  switch (message[0]) {
    case VGP_GATEWAY_CONFIG:
      return configure(message, length);
    case VGP_PALETTE:
      return takePalette(message, length);
    case VGP_SCREEN_DATA:
      return drawScreenData(message, length);
    default:
      return checkUndrawnMessage(message, length);
  }
}

ViewerStatus ViewerPicture::configure(const uint8_t* message, size_t length) {
  if (length != kVgpGatewayConfigLength) return ViewerStatus::kBadLength;
  const int width = vgpGet16(message + 1);
  const int height = vgpGet16(message + 3);
  const int bits = message[5];
  // The depth is checked even when the size is zero, so a message that stops hosting must still
  // carry 8 or 24.
  if (bits != 8 && bits != 24) return ViewerStatus::kBadDepth;
  if (width > limits_.maxWidth || height > limits_.maxHeight) return ViewerStatus::kTooLarge;
  // Set only once every refusal is behind, so a refused configuration leaves the old depth in
  // force.
  bitsPerPixel_ = bits;
  // Hosting stopped: no picture until the next configuration. The palette stays; a host sends
  // a new one before it needs another.
  if (width == 0 || height == 0) {
    resize(0, 0);
  } else {
    resize(width, height);
  }
  return ViewerStatus::kDrawn;
}

// Keeps what the old and new screens share (a host sends only what changes), and shows the rest
// as not shared.
void ViewerPicture::resize(int width, int height) {
  // Repeating the same size keeps all pixels and states, even if the depth changed.
  if (width == width_ && height == height_) return;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  std::vector<ViewerPixelState> states(size_t(width) * height, ViewerPixelState::kNotShared);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const ViewerRgb c = viewerHatchColour(ViewerPixelState::kNotShared, x, y);
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  // Going from 100 x 50 to 80 x 60 keeps 80 x 50 at the top left; rows 50 to 59 stay hatched. If
  // either screen is empty, nothing is copied.
  const int keepW = std::min(width, width_);
  const int keepH = std::min(height, height_);
  for (int y = 0; y < keepH; ++y) {
    // The source steps by the old width and the target by the new one, so width_ and height_ must
    // not change until the copy is done.
    std::copy_n(&rgb_[size_t(y) * width_ * 3], size_t(keepW) * 3, &rgb[size_t(y) * width * 3]);
    std::copy_n(&states_[size_t(y) * width_], size_t(keepW), &states[size_t(y) * width]);
  }
  rgb_.swap(rgb);
  states_.swap(states);
  width_ = width;
  height_ = height;
}

ViewerStatus ViewerPicture::takePalette(const uint8_t* message, size_t length) {
  if (length != kVgpPaletteLength) return ViewerStatus::kBadLength;
  for (size_t i = 0; i < kVgpPaletteEntries; ++i) {
    // Entries follow the type byte as red, green, blue: entry 2 is at bytes 7 to 9. Pixels already
    // drawn keep their colours, because the picture stores RGB and not indices.
    const uint8_t* e = message + 1 + 3 * i;
    palette_[i] = {e[0], e[1], e[2]};
  }
  hasPalette_ = true;
  return ViewerStatus::kDrawn;
}

// kDrawn here means only that the entry passed; nothing has been drawn yet.
ViewerStatus ViewerPicture::checkPixelEntry(const ScreenDataEntry& entry) const {
  if (entry.bytesPerPixel() * 8 != bitsPerPixel_) return ViewerStatus::kWrongDepth;
  if (entry.kind == VGP_SCREEN_PIXELS_8 && !hasPalette_) return ViewerStatus::kNoPalette;
  // Pixel rectangles must lie wholly on the picture, unlike filled areas, because drawPixels does
  // not clip.
  if (entry.left + entry.width > width_ || entry.top + entry.height > height_) {
    return ViewerStatus::kOutsidePicture;
  }
  const size_t need = size_t(entry.width) * entry.height * entry.bytesPerPixel();
  // Only raw data can be measured here; a compressed entry shows its decoded size in decodeEntry.
  if (!entry.compressed && entry.dataLength != need) return ViewerStatus::kBadDataLength;
  return ViewerStatus::kDrawn;
}

namespace {

// Decodes one compressed entry into exactly its rectangle's bytes; false when the stream makes
// fewer (the decoder never writes past the capacity).
bool decodeEntry(const ScreenDataEntry& entry, uint8_t* out, size_t need) {
  const int capacity = static_cast<int>(need);
  const int produced = entry.kind == VGP_SCREEN_PIXELS_24
                           ? VGP::decompress24(entry.data, entry.dataLength, out, capacity)
                           : VGP::decompress(entry.data, entry.dataLength, out, capacity);
  return produced == capacity;
}

}  // namespace

ViewerStatus ViewerPicture::drawScreenData(const uint8_t* message, size_t length) {
  const ViewerStatus parsed = parseScreenData(message, length, &entries_);
  if (parsed != ViewerStatus::kDrawn) return parsed;
  // Comes after parsing, so a malformed message gets its parse error even when no screen is
  // configured.
  if (!hasPicture()) return ViewerStatus::kNoPicture;
  for (const ScreenDataEntry& entry : entries_) {
    if (!entry.isPixels()) continue;
    const ViewerStatus status = checkPixelEntry(entry);
    if (status != ViewerStatus::kDrawn) return status;
  }
  // Compressed data is decoded before anything is drawn, so a stream that comes up short
  // refuses the whole message.
  decoded_.clear();
  // Offsets are kept rather than pointers, because decoded_ may move as it grows.
  decodedAt_.assign(entries_.size(), kNotKept);
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ScreenDataEntry& entry = entries_[i];
    if (!entry.isPixels() || !entry.compressed) continue;
    const size_t need = size_t(entry.width) * entry.height * entry.bytesPerPixel();
    uint8_t* out;
    // decoded_ grows only when an entry fits, so the subtraction cannot wrap. With the default 64
    // MiB, an 8192 x 8192 area at 24 bits needs 201326592 bytes and goes to scratch, while a
    // smaller entry after it can still be kept.
    if (need <= limits_.keptDecodedBytes - decoded_.size()) {
      decodedAt_[i] = decoded_.size();
      decoded_.resize(decoded_.size() + need);
      out = decoded_.data() + decodedAt_[i];
    } else {
      scratch.resize(need);
      out = scratch.data();
    }
    // Picture, states and rectangle counts are still untouched at this point.
    if (!decodeEntry(entry, out, need)) return ViewerStatus::kShortData;
  }
  // Fills and pixels are drawn in one pass in message order, so where entries overlap the later
  // one shows.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ScreenDataEntry& entry = entries_[i];
    if (!entry.isPixels()) {
      fillArea(entry);
    } else if (!entry.compressed) {
      drawPixels(entry, entry.data);
    } else if (decodedAt_[i] != kNotKept) {
      drawPixels(entry, decoded_.data() + decodedAt_[i]);
    } else {
      const size_t need = size_t(entry.width) * entry.height * entry.bytesPerPixel();
      scratch.resize(need);
      // Scratch is reused, so an entry that was not kept must be decoded again from the same
      // input.
      decodeEntry(entry, scratch.data(), need);  // succeeded a moment ago
      drawPixels(entry, scratch.data());
    }
  }
  return ViewerStatus::kDrawn;
}

// Obscured and not-shared areas may reach past the screen (a shared window partly off the
// screen): only the part on the picture is drawn.
void ViewerPicture::fillArea(const ScreenDataEntry& entry) {
  const ViewerPixelState state = entry.kind == VGP_SCREEN_OBSCURED ? ViewerPixelState::kObscured
                                                                   : ViewerPixelState::kNotShared;
  if (state == ViewerPixelState::kObscured) {
    ++counts_.obscuredRects;
  } else {
    ++counts_.notSharedRects;
  }
  // On a screen 1920 wide, an area at 1900 with width 100 is cut to columns 1900 to 1919. One that
  // starts past the edge draws nothing but is still counted.
  const int right = std::min(int(entry.left) + entry.width, width_);
  const int bottom = std::min(int(entry.top) + entry.height, height_);
  for (int y = entry.top; y < bottom; ++y) {
    for (int x = entry.left; x < right; ++x) {
      const size_t at = size_t(y) * width_ + x;
      const ViewerRgb c = viewerHatchColour(state, x, y);
      rgb_[at * 3] = c.r;
      rgb_[at * 3 + 1] = c.g;
      rgb_[at * 3 + 2] = c.b;
      states_[at] = state;
    }
  }
}

// Rows top to bottom without padding: palette indices, or blue, green, red.
void ViewerPicture::drawPixels(const ScreenDataEntry& entry, const uint8_t* data) {
  ++counts_.pixelRects;
  // An empty rectangle may sit right on the far edge, where the indexing below would point past
  // the end of the vectors.
  if (entry.width == 0 || entry.height == 0) return;
  const bool indexed = entry.kind == VGP_SCREEN_PIXELS_8;
  for (int row = 0; row < entry.height; ++row) {
    // Both vectors use this pixel index, times 3 for rgb_, so colours and states stay in step.
    const size_t at = size_t(entry.top + row) * width_ + entry.left;
    uint8_t* out = &rgb_[at * 3];
    for (int col = 0; col < entry.width; ++col, out += 3) {
      if (indexed) {
        const ViewerRgb c = palette_[*data++];
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
      } else {
        // The message has blue first and the picture red first, so the outer bytes swap.
        out[0] = data[2];
        out[1] = data[1];
        out[2] = data[0];
        data += 3;
      }
    }
    std::fill_n(&states_[at], entry.width, ViewerPixelState::kShared);
  }
}

ViewerRgb ViewerPicture::pixel(int x, int y) const {
  // With no picture both sides are 0, so every coordinate is caught here before the empty vector
  // is indexed.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const uint8_t* p = &rgb_[(size_t(y) * width_ + x) * 3];
  return {p[0], p[1], p[2]};
}

ViewerPixelState ViewerPicture::state(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return ViewerPixelState::kNotShared;
  return states_[size_t(y) * width_ + x];
}
