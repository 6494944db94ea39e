// The VGP compressed bitmap form: a byte-oriented run-length code for screen pixels, in an 8-bit
// variant (one byte per pixel, palette indices) and a 24-bit variant (three bytes per pixel, in
// pixel-buffer order). Viewers decode these streams, so the encoders produce exactly one stream for
// a given input; the decoders treat every stream as untrusted.
#pragma once

#include <cstdint>

class VGP {
 public:
  // Kinds of the entries of the internal form (see compressToInternalForm).
  enum EntryKind : std::uint8_t {
    kRunB = 2,      // run of the colour in B
    kLoadB = 3,     // run of a new colour, loaded into B
    kRunA = 4,      // run of the colour in A
    kLoadA = 5,     // run of a new colour, loaded into A
    kBitmap = 8,    // two-colour bitmap over A and B
    kLiteral = 16,  // bytes copied as they are
    kEnd = 32,      // end: its position is the input length
  };

  // Positions are 16 bits, so inputs stay below 64 KB.
  static constexpr int kMaxInputLength = 65535;
  // What the encoders return for an input they refuse: a length of 65536 or more (or negative), a
  // 24-bit input that is not whole pixels, or a missing buffer. Nothing is written then. A real
  // stream is never empty (even an empty input encodes to one end code).
  static constexpr int kRefused = 0;

  // Room the caller provides, for an input of `length` bytes: output bytes, and entries in each of
  // the position and kind arrays. The shortest run (4 bytes, or 2 pixels) adds two entries.
  static constexpr int outputCapacity(int length) { return length + 3; }
  static constexpr int entryCapacity(int length) { return length / 2 + 3; }
  static constexpr int entryCapacity24(int length) { return length / 3 + 3; }

  // Compresses `length` bytes into `output` (outputCapacity(length) bytes), using the position
  // and kind arrays as work space. Returns the stream length: shorter than the input, or the input
  // as one raw literal (length + 1 or + 3 bytes) when coding does not pay. kRefused on bad limits.
  static int compress(const std::uint8_t* input, int length, std::uint8_t* output,
                      std::uint16_t* positions, std::uint8_t* kinds) noexcept;
  static int compress24(const std::uint8_t* input, int length, std::uint8_t* output,
                        std::uint16_t* positions, std::uint8_t* kinds) noexcept;

  // The first pass: splits the input into entries (kind, start position); an entry ends where the
  // next starts. Entry 0 is a literal at 0, the last is kEnd at `length`. Returns the number of
  // entries before the end entry, or kRefused.
  static int compressToInternalForm(const std::uint8_t* input, int length, std::uint16_t* positions,
                                    std::uint8_t* kinds) noexcept;
  static int compressToInternalForm24(const std::uint8_t* input, int length,
                                      std::uint16_t* positions, std::uint8_t* kinds) noexcept;

  // Decodes `length` stream bytes into at most `capacity` output bytes and returns the bytes
  // produced. Decoding stops, keeping what it produced, at an end code (0xF6-0xFF), at a code whose
  // output does not fit the capacity, and at a code whose length, colour, bits or literal bytes
  // run past the end of the stream.
  static int decompress(const std::uint8_t* stream, int length, std::uint8_t* output,
                        int capacity) noexcept;
  static int decompress24(const std::uint8_t* stream, int length, std::uint8_t* output,
                          int capacity) noexcept;

 private:
  // The second pass: writes the codes for `count` entries (plus the end entry after them).
  static int writeAsVGP(const std::uint8_t* input, std::uint8_t* output,
                        const std::uint16_t* positions, const std::uint8_t* kinds,
                        int count) noexcept;
  static int writeAsVGP24(const std::uint8_t* input, std::uint8_t* output,
                          const std::uint16_t* positions, const std::uint8_t* kinds,
                          int count) noexcept;
};
