// Messages for the viewer's tests, made with the host's own builders and codec, and a host
// screen to draw from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vgp_codec.h"
#include "vgp_messages.h"
#include "vgp_stream.h"

namespace viewer_streams {

using Bytes = std::vector<uint8_t>;

inline Bytes gateway(int width, int height, int bits) {
  Bytes m(kVgpGatewayConfigLength);
  m.resize(buildGatewayConfig(m.data(), m.size(), width, height, bits));
  return m;
}

// A palette whose entry i is (i, 255 - i, i ^ 0x5A).
inline Bytes palette() {
  uint8_t entries[kVgpPaletteEntries][3];
  for (size_t i = 0; i < kVgpPaletteEntries; ++i) {
    entries[i][0] = uint8_t(i);
    entries[i][1] = uint8_t(255 - i);
    entries[i][2] = uint8_t(i ^ 0x5A);
  }
  Bytes m(kVgpPaletteLength);
  m.resize(buildPalette(m.data(), m.size(), entries));
  return m;
}

// A host's screen: per pixel one palette index and three bytes blue, green, red, with runs,
// two-colour text-like stretches and noise, so both codec variants use most of their codes.
struct HostScreen {
  int width, height;
  Bytes indices, bgr;
  HostScreen(int w, int h) : width(w), height(h), indices(size_t(w) * h), bgr(size_t(w) * h * 3) {
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245 + 12345;
        uint8_t v;
        if (y % 16 < 6) {
          v = 0xF0;  // background band
        } else if (y % 16 < 12) {
          v = ((x / 3 + y) % 5 == 0) ? 0x11 : 0xF0;  // "text"
        } else {
          v = uint8_t(seed >> 24);  // noise
        }
        indices[size_t(y) * w + x] = v;
        uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
        p[0] = v;
        p[1] = uint8_t(v ^ 0x33);
        p[2] = uint8_t(v + 7);
      }
    }
  }
  // Rows of a rectangle back to back, as the host packs them.
  Bytes rect(int left, int top, int w, int h, bool is24) const {
    const size_t rowBytes = size_t(w) * (is24 ? 3 : 1);
    Bytes out(rowBytes * h);
    for (int y = top; y < top + h; ++y) {
      const uint8_t* row =
          is24 ? &bgr[(size_t(y) * width + left) * 3] : &indices[size_t(y) * width + left];
      std::copy_n(row, rowBytes, out.begin() + ptrdiff_t(rowBytes) * (y - top));
    }
    return out;
  }
};

// One screen-data message, entries in the order added.
class ScreenDataMaker {
 public:
  explicit ScreenDataMaker(size_t capacity = kVgpLargeBufferSize)
      : buffer_(capacity), builder_(buffer_.data(), buffer_.size()) {}

  bool area(int left, int top, int w, int h, enumVGPScreenDataType kind) {
    return builder_.addRegionRect(left, top, w, h, kind);
  }
  // Raw or compressed with the host's codec; false when it does not fit.
  bool pixels(int left, int top, int w, int h, const Bytes& data, bool is24, bool compress) {
    size_t room = 0;
    uint8_t* at = builder_.pixelArea(&room);
    if (!at) return false;
    const enumVGPScreenDataType kind = is24 ? VGP_SCREEN_PIXELS_24 : VGP_SCREEN_PIXELS_8;
    if (!compress) {
      if (data.size() > room) return false;
      std::copy(data.begin(), data.end(), at);
      return builder_.commitPixelRect(left, top, w, h, kind, false, data.size());
    }
    const int length = static_cast<int>(data.size());
    Bytes out(size_t(VGP::outputCapacity(length)));
    std::vector<uint16_t> positions(size_t(VGP::entryCapacity(length)));
    std::vector<uint8_t> kinds(positions.size());
    const int n =
        is24 ? VGP::compress24(data.data(), length, out.data(), positions.data(), kinds.data())
             : VGP::compress(data.data(), length, out.data(), positions.data(), kinds.data());
    if (n <= 0 || size_t(n) > room) return false;
    std::copy_n(out.begin(), n, at);
    return builder_.commitPixelRect(left, top, w, h, kind, true, size_t(n));
  }
  Bytes finish() {
    Bytes m(buffer_.begin(), buffer_.begin() + builder_.finish());
    return m;
  }

 private:
  Bytes buffer_;
  VgpScreenDataBuilder builder_;
};

// A whole screen sent the way the host sends a large area: bands of whole rows, as many rows as
// fit, each band a rectangle of its own, over as many messages as it takes.
inline std::vector<Bytes> screenInBands(const HostScreen& screen, bool is24, bool compress,
                                        size_t messageSize) {
  std::vector<Bytes> messages;
  int top = 0;
  while (top < screen.height) {
    ScreenDataMaker maker(messageSize);
    int rows = screen.height - top;
    // The most rows of the rest that fit in this message, then the next band.
    while (top < screen.height) {
      rows = screen.height - top;
      while (rows > 0 &&
             !maker.pixels(0, top, screen.width, rows,
                           screen.rect(0, top, screen.width, rows, is24), is24, compress)) {
        rows = rows > 8 ? rows / 2 : rows - 1;
      }
      if (rows == 0) break;
      top += rows;
    }
    Bytes message = maker.finish();
    if (message.empty()) break;  // not even one row fits: the caller sees the screen incomplete
    messages.push_back(std::move(message));
  }
  return messages;
}

inline Bytes streamOf(const std::vector<Bytes>& messages) {
  Bytes stream;
  for (const Bytes& m : messages) appendVgpStreamRecord(&stream, m.data(), m.size());
  return stream;
}

}  // namespace viewer_streams
