// Reading the rectangles of a VGP_ScreenData message, for tests and benchmarks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "vgp/vgp_messages.h"

// Whether the message is a VGP_ScreenData whose pixel entries (8- or 24-bit) meet r. Reads only
// within length.
inline bool screenDataPixelsMeet(const uint8_t* p, size_t length, const RECT& r) {
  if (length < kVgpScreenDataHeaderLength || p[0] != VGP_SCREEN_DATA) return false;
  size_t at = kVgpScreenDataHeaderLength;
  for (int n = (p[1] << 8) | p[2]; n > 0 && at + 9 <= length; --n) {
    const int x = (p[at] << 8) | p[at + 1], y = (p[at + 2] << 8) | p[at + 3];
    const int w = (p[at + 4] << 8) | p[at + 5], h = (p[at + 6] << 8) | p[at + 7];
    const uint8_t kind = p[at + 8];
    at += 9;
    if (kind != VGP_SCREEN_PIXELS_8 && kind != VGP_SCREEN_PIXELS_24) continue;
    if (at + 3 > length) return false;
    at += 3 + static_cast<size_t>((p[at + 1] << 8) | p[at + 2]);
    if (x < r.right && r.left < x + w && y < r.bottom && r.top < y + h) return true;
  }
  return false;
}
