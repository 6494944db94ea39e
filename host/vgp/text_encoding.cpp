/*
 * Encodes text by turning it into 16-bit units and writing each as one to three bytes. Single-byte
 * text is encoded straight from its bytes, while multi-byte text is converted into a fixed array
 * first. Both paths append unit by unit and stop at the first that does not fit, and a null output
 * only counts.
 */
#include "text_encoding.h"

namespace {

size_t unitLength(uint16_t unit) {
  return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

void writeUnit(uint16_t unit, uint8_t* out) {
  if (unit < 0x80) {
    out[0] = static_cast<uint8_t>(unit);
  } else if (unit < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
  } else {
    out[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
  }
}

// Appends one unit; false when it would not fit.
bool append(uint16_t unit, uint8_t* out, size_t capacity, size_t& length) {
  size_t n = unitLength(unit);
  // Subtracting cannot wrap because length never exceeds capacity, whereas adding could overflow
  // near SIZE_MAX.
  if (n > capacity - length) return false;
  if (out) writeUnit(unit, out + length);
  length += n;
  return true;
}

}  // namespace

size_t SingleByteCodePage::toUnits(const char* text, uint16_t* units, size_t maxUnits) const {
  if (maxUnits == 0) return 0;
  size_t n = 0;
  // The unsigned cast keeps byte E9 as 0x00E9; a signed char would extend to 0xFFE9.
  for (; text[n] && n + 1 < maxUnits; ++n) units[n] = static_cast<unsigned char>(text[n]);
  units[n] = 0;
  return n;
}

size_t encodeUTF(const CodePage& codePage, const char* text, uint8_t* out, size_t capacity) {
  if (!text) return 0;
  size_t length = 0;
  if (!codePage.isMultiByte()) {
    for (const char* p = text; *p; ++p) {
      if (!append(static_cast<unsigned char>(*p), out, capacity, length)) break;
    }
    return length;
  }
  uint16_t units[kMaxTextUnits];
  size_t count = codePage.toUnits(text, units, kMaxTextUnits);
  for (size_t i = 0; i < count && units[i] != 0; ++i) {
    if (!append(units[i], out, capacity, length)) break;
  }
  return length;
}
