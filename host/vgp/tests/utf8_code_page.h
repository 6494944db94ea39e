// A multi-byte code page for tests: UTF-8 in, UTF-16 units out (four-byte sequences become
// surrogate pairs, malformed bytes U+FFFD), as the platform's conversion would for code page 65001.
#pragma once

#include "text_encoding.h"

class Utf8CodePage final : public CodePage {
 public:
  bool isMultiByte() const override { return true; }
  size_t toUnits(const char* text, uint16_t* units, size_t maxUnits) const override {
    if (maxUnits == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    auto put = [&](uint32_t unit) {
      if (n + 1 >= maxUnits) return false;
      units[n++] = static_cast<uint16_t>(unit);
      return true;
    };
    while (*p) {
      uint32_t c = *p;
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (c >= 0x80 && c < 0xC0) extra = -1;
      if (extra > 0) c &= 0x3F >> extra;
      int i = 1;
      for (; extra > 0 && i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) break;
        c = c << 6 | (p[i] & 0x3F);
      }
      if (extra < 0 || (extra > 0 && i <= extra)) {
        if (!put(0xFFFD)) break;
        p += extra < 0 ? 1 : i;
        continue;
      }
      p += 1 + extra;
      if (c >= 0x10000) {
        if (n + 2 >= maxUnits) break;
        c -= 0x10000;
        put(0xD800 | (c >> 10));
        put(0xDC00 | (c & 0x3FF));
      } else if (!put(c)) {
        break;
      }
    }
    units[n] = 0;
    return n;
  }
};
