// The text encoding of window titles and the host identifier on the VGP wire: the system code
// page's text as 16-bit units, each written as one to three bytes (UTF-8 for units below 0x10000;
// surrogates are written one by one).
#pragma once

#include <cstddef>
#include <cstdint>

// Turns a code-page text into 16-bit units. The engine uses the system's; tests use their own.
class CodePage {
 public:
  virtual ~CodePage() = default;
  // True when the code page is a multi-byte one: texts then go through toUnits; otherwise each
  // byte is taken as the unit.
  virtual bool isMultiByte() const = 0;
  // Writes at most maxUnits units including a terminating 0, always terminated when
  // maxUnits > 0; a text that does not fit is cut. Returns the units written before the 0.
  virtual size_t toUnits(const char* text, uint16_t* units, size_t maxUnits) const = 0;
};

// A single-byte code page: bytes are units (Latin-1 on the wire).
class SingleByteCodePage final : public CodePage {
 public:
  bool isMultiByte() const override { return false; }
  size_t toUnits(const char* text, uint16_t* units, size_t maxUnits) const override;
};

// The code page of this machine (the ANSI code page on Windows; single-byte elsewhere).
const CodePage& systemCodePage();

// At most this many units, terminator included, come out of a multi-byte conversion.
inline constexpr size_t kMaxTextUnits = 256;

// Encodes text into out (capacity bytes) and returns the encoded length. Output is never cut
// inside a character: encoding stops before the first character that would not fit. With out
// null nothing is written and the length that would be written within capacity is returned (the
// full length with SIZE_MAX, as findUTFSize asks).
size_t encodeUTF(const CodePage& codePage, const char* text, uint8_t* out, size_t capacity);
inline size_t findUTFSize(const CodePage& codePage, const char* text) {
  return encodeUTF(codePage, text, nullptr, SIZE_MAX);
}
