#include "vgp_codec.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The word-at-a-time scans below read pixel bytes in memory order as the low bytes of a word.
static_assert(std::endian::native == std::endian::little,
              "the codec's word scans need little-endian");

namespace {

using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

// First byte of each code; the short forms carry length - 1 in their low bits.
constexpr uint8_t kCodeRunB = 0x00;
constexpr uint8_t kCodeRunA = 0x40;
constexpr uint8_t kCodeLoadB = 0x80;
constexpr uint8_t kCodeLoadA = 0xA0;
constexpr uint8_t kCodeBitmap = 0xC0;
constexpr uint8_t kCodeLiteral = 0xE0;
constexpr uint8_t kCodeLongRunB = 0xF0;
constexpr uint8_t kCodeLongRunA = 0xF1;
constexpr uint8_t kCodeLongLoadB = 0xF2;
constexpr uint8_t kCodeLongLoadA = 0xF3;
constexpr uint8_t kCodeLongBitmap = 0xF4;
constexpr uint8_t kCodeLongLiteral = 0xF5;
constexpr uint8_t kFirstEndCode = 0xF6;

// Longest length each short form holds.
constexpr int kShortRunMax = 64;
constexpr int kShortLoadMax = 32;  // loads and bitmaps
constexpr int kShortLiteralMax = 16;
constexpr int kLongHeaderSize = 3;  // code, length high, length low

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kLow7Bits = 0x7F7F7F7F7F7F7F7FULL;

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store64(uint8_t* p, uint64_t v) {
  std::memcpy(p, &v, sizeof v);
}

void store32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Codes are mostly short: copies and fills of up to a few dozen bytes take overlapping word
// stores that cover exactly [0, n) instead of a library call, with a fixed number of stores for
// each size class so that no loop exit mispredicts. Long ones go to the library.
constexpr int kLibraryCopyFrom = 256;

void copy16(uint8_t* out, const uint8_t* in) {
  std::memcpy(out, in, 16);
}

void copyBytes(uint8_t* out, const uint8_t* in, int n) {
  if (n >= kLibraryCopyFrom) {
    std::memcpy(out, in, static_cast<size_t>(n));
  } else if (n > 64) {
    for (int p = 0; p + 16 <= n; p += 16) copy16(out + p, in + p);
    copy16(out + n - 16, in + n - 16);
  } else if (n >= 16) {
    if (n > 32) {
      copy16(out + 16, in + 16);
      copy16(out + n - 32, in + n - 32);
    }
    copy16(out, in);
    copy16(out + n - 16, in + n - 16);
  } else if (n >= 8) {
    store64(out, load64(in));
    store64(out + n - 8, load64(in + n - 8));
  } else if (n >= 4) {
    store32(out, load32(in));
    store32(out + n - 4, load32(in + n - 4));
  } else if (n > 0) {
    // 1 to 3 bytes: first, middle and last, which together cover them all.
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

// Writes the low n bytes of v, 0 <= n < 8, lowest byte first.
void storeLowBytes(uint8_t* out, uint64_t v, int n) {
  if (n >= 4) {
    store32(out, static_cast<uint32_t>(v));
    store32(out + n - 4, static_cast<uint32_t>(v >> (8 * (n - 4))));
  } else if (n > 0) {
    out[0] = static_cast<uint8_t>(v);
    out[n / 2] = static_cast<uint8_t>(v >> (8 * (n / 2)));
    out[n - 1] = static_cast<uint8_t>(v >> (8 * (n - 1)));
  }
}

void fillBytes(uint8_t* out, uint8_t c, int n) {
  if (n >= kLibraryCopyFrom) {
    std::memset(out, c, static_cast<size_t>(n));
    return;
  }
  const uint64_t word = kEveryByte * c;
  if (n >= 16) {
    uint8_t row[16];
    store64(row, word);
    store64(row + 8, word);
    if (n > 64) {
      for (int p = 0; p + 16 <= n; p += 16) copy16(out + p, row);
    } else if (n > 32) {
      copy16(out + 16, row);
      copy16(out + n - 32, row);
    }
    copy16(out, row);
    copy16(out + n - 16, row);
  } else if (n >= 8) {
    store64(out, word);
    store64(out + n - 8, word);
  } else {
    storeLowBytes(out, word, n);
  }
}

// 0x80 in each byte of x that is zero, 0 in the others. Exact per byte: no carry crosses from one
// byte into the next.
uint64_t zeroBytes(uint64_t x) {
  return ~(((x & kLow7Bits) + kLow7Bits) | x) & ~kLow7Bits;
}

// One bit per byte of x, 1 where the byte is zero, the lowest byte in the top bit.
uint8_t zeroByteBits(uint64_t x) {
  const uint64_t zeroFlags = zeroBytes(x) >> 7;  // 0x01 in each zero byte
  // Byte k of zeroFlags lands on bit 63 - k of the product, and nothing else reaches the top byte.
  return static_cast<uint8_t>((zeroFlags * 0x8040201008040201ULL) >> 56);
}

// One bit per byte of x, 1 where the byte is zero, the lowest byte in bit 0.
uint32_t zeroByteMask(uint64_t x) {
  // Byte k of zeroFlags lands on bit 56 + k of the product, and nothing else reaches the top byte.
  return static_cast<uint32_t>(((zeroBytes(x) >> 7) * 0x0102040810204080ULL) >> 56);
}

// The scans below classify many positions at once as bit masks, bit k for the byte at offset k.
// Bit k set where a[k] == b[k], for k < 16.
uint32_t equalBytes16(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
#else
  return zeroByteMask(load64(a) ^ load64(b)) | (zeroByteMask(load64(a + 8) ^ load64(b + 8)) << 8);
#endif
}

// Bit k set where a[k] equals byte k of the pattern lo, hi (lo first), for k < 16.
uint32_t equalWords16(const uint8_t* a, uint64_t lo, uint64_t hi) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
#else
  return zeroByteMask(load64(a) ^ lo) | (zeroByteMask(load64(a + 8) ^ hi) << 8);
#endif
}

// Bit k set where a[k] == c, for k < 16.
uint32_t equalTo16(const uint8_t* a, uint8_t c) {
  return equalWords16(a, kEveryByte * c, kEveryByte * c);
}

uint64_t equalBytes64(const uint8_t* a, const uint8_t* b) {
  return uint64_t{equalBytes16(a, b)} | (uint64_t{equalBytes16(a + 16, b + 16)} << 16) |
         (uint64_t{equalBytes16(a + 32, b + 32)} << 32) |
         (uint64_t{equalBytes16(a + 48, b + 48)} << 48);
}

uint64_t equalTo64(const uint8_t* a, uint8_t c) {
  return uint64_t{equalTo16(a, c)} | (uint64_t{equalTo16(a + 16, c)} << 16) |
         (uint64_t{equalTo16(a + 32, c)} << 32) | (uint64_t{equalTo16(a + 48, c)} << 48);
}

// The 64 bits starting at bit s of the 128-bit value hi:lo, 0 < s < 64.
uint64_t bitsFrom(uint64_t lo, uint64_t hi, int s) {
  return (lo >> s) | (hi << (64 - s));
}

// A mask over 128 positions; hi holds the positions after those of lo.
struct Mask128 {
  uint64_t lo;
  uint64_t hi;
};

// Bit k set where bit k + t is set for every t that is a sum of some of the steps (steps 1, 2, 4
// give t = 0 .. 7). Bits past the top of hi count as clear.
template <int... steps>
Mask128 allSet(Mask128 m) {
  ((m.lo &= bitsFrom(m.lo, m.hi, steps), m.hi &= m.hi >> steps), ...);
  return m;
}

// Bit k set where bit k + t is set for any such t.
template <int... steps>
Mask128 anySet(Mask128 m) {
  ((m.lo |= bitsFrom(m.lo, m.hi, steps), m.hi |= m.hi >> steps), ...);
  return m;
}

// Each byte of x with its bits in reverse order: bitmaps put their first pixel in the top bit.
uint64_t reverseBitsInBytes(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
}

// First position at or after `from` whose byte differs from c, or `length`. Short runs end in
// the first 16 bytes; long ones go 64 bytes a step.
int byteRunEnd(const uint8_t* in, int from, int length, uint8_t c) {
  int p = from;
  if (p + 16 <= length) {
    const uint32_t differ = ~equalTo16(in + p, c) & 0xFFFF;
    if (differ != 0) return p + std::countr_zero(differ);
    p += 16;
  }
  for (; p + 64 <= length; p += 64) {
    const uint64_t differ = ~equalTo64(in + p, c);
    if (differ != 0) return p + std::countr_zero(differ);
  }
  for (; p + 16 <= length; p += 16) {
    const uint32_t differ = ~equalTo16(in + p, c) & 0xFFFF;
    if (differ != 0) return p + std::countr_zero(differ);
  }
  while (p < length && in[p] == c) ++p;
  return p;
}

// Pixel starts of a 64-bit mask over 24-bit pixels: bits 0, 3, ..., 60 (21 pixels).
constexpr uint64_t kPixelStarts = 0x1249249249249249ULL;

// Bit 3k set where pixel k of the mask's bytes matched in all three of its bytes.
uint64_t wholePixels(uint64_t byteMask) {
  return byteMask & (byteMask >> 1) & (byteMask >> 2) & kPixelStarts;
}

// A 24-bit colour repeated along a row: three words hold eight pixels, and the word at byte 8j
// of the row is words[j % 3]. Built in registers, not bytes, so that wide loads of it need not
// wait for byte stores.
struct ColourRow {
  explicit ColourRow(uint32_t colour) {
    const uint64_t c = colour;
    words[0] = c | (c << 24) | (c << 48);
    words[1] = (c >> 16) | (c << 8) | (c << 32) | (c << 56);
    words[2] = (c >> 8) | (c << 16) | (c << 40);
  }
  // Bit 3k set where pixel k at p is the colour, for k < 21; reads 64 bytes.
  uint64_t matches(const uint8_t* p) const {
    return wholePixels(uint64_t{equalWords16(p, words[0], words[1])} |
                       (uint64_t{equalWords16(p + 16, words[2], words[0])} << 16) |
                       (uint64_t{equalWords16(p + 32, words[1], words[2])} << 32) |
                       (uint64_t{equalWords16(p + 48, words[0], words[1])} << 48));
  }
  // Writes `bytes` bytes of the row, a whole number of pixels.
  void store(uint8_t* out, int bytes) const {
    if (bytes >= 24) {
      for (int p = 0; p + 24 <= bytes; p += 24) storeGroup(out + p);
      storeGroup(out + bytes - 24);  // starts on a pixel, so it overlaps in step
      return;
    }
    uint8_t group[24];
    storeGroup(group);
    copyBytes(out, group, bytes);
  }
  void storeGroup(uint8_t* out) const {
    store64(out, words[0]);
    store64(out + 8, words[1]);
    store64(out + 16, words[2]);
  }
  uint64_t words[3];
};

// Writes a code header: the short form when n fits it, else the long form with n big-endian.
int putHeader(uint8_t* out, uint8_t shortCode, uint8_t longCode, int shortMax, int n) {
  if (n <= shortMax) {
    out[0] = static_cast<uint8_t>(shortCode | (n - 1));
    return 1;
  }
  out[0] = longCode;
  out[1] = static_cast<uint8_t>(n >> 8);
  out[2] = static_cast<uint8_t>(n);
  return kLongHeaderSize;
}

int headerSize(int shortMax, int n) {
  return n <= shortMax ? 1 : kLongHeaderSize;
}

// The whole input as one literal. For an empty input the code byte works out as 0xFF, an end code.
int writeRaw(const uint8_t* in, int length, uint8_t* out) {
  int o;
  if (length <= kShortLiteralMax) {
    out[0] = static_cast<uint8_t>(kCodeLiteral | (length - 1));
    o = 1;
  } else {
    o = putHeader(out, kCodeLiteral, kCodeLongLiteral, kShortLiteralMax, length);
  }
  if (length > 0) std::memcpy(out + o, in, static_cast<size_t>(length));
  return o + length;
}

// One byte per pixel.
struct Pixels8 {
  static constexpr int kSize = 1;
  static constexpr uint32_t kInitialA = 0x00;
  static constexpr uint32_t kInitialB = 0xFF;
  // A two-colour span this long or shorter stays in the literal around it.
  static constexpr int kLongestLiteralSpan = 15;

  static uint32_t at(const uint8_t* in, int p) { return in[p]; }
  static void put(uint8_t* out, uint32_t colour) { out[0] = static_cast<uint8_t>(colour); }

  // A run needs four equal bytes.
  static bool startsRun(const uint8_t* in, int pos) {
    return load32(in + pos) == 0x01010101u * in[pos];
  }
  static int runEnd(const uint8_t* in, int pos, int length, uint32_t c) {
    return byteRunEnd(in, pos + 4, length, static_cast<uint8_t>(c));
  }

  // Where three bytes in a row all differ, neither a run nor a span of two bytes starts: the first
  // pass would only step over the position. Steps over such positions eight at a time and returns
  // the first that needs a closer look (every position stepped over is below length - 8).
  static int skipPlainBytes(const uint8_t* in, int pos, int length) {
    for (; pos + 16 <= length; pos += 8) {
      const uint64_t w0 = load64(in + pos);
      const uint64_t w1 = load64(in + pos + 1);
      const uint64_t w2 = load64(in + pos + 2);
      const uint64_t someEqual = zeroBytes(w0 ^ w1) | zeroBytes(w0 ^ w2) | zeroBytes(w1 ^ w2);
      if (someEqual != 0) return pos + std::countr_zero(someEqual) / 8;
    }
    return pos;
  }

  // Positions in a window of kWindow from `in` where a run or a bitmap span may start; reads
  // kWindowReach bytes, and the input goes on for at least that far. A run needs four equal
  // bytes. A span long enough to code holds at most two byte values in its first 16 bytes, so
  // each of the 14 triples of bytes in them has two equal bytes; and it does not meet nine equal
  // bytes there, which stop the walk (its second value comes within four bytes).
  static constexpr int kWindow = 64;
  static constexpr int kWindowReach = 97;
  static uint64_t candidates(const uint8_t* in) {
    const Mask128 eq1 = {
        equalBytes64(in, in + 1),
        equalBytes16(in + 64, in + 65) | (uint64_t{equalBytes16(in + 80, in + 81)} << 16)};
    const Mask128 eq2 = {equalBytes64(in, in + 2), equalBytes16(in + 64, in + 66)};
    const Mask128 pairs = {eq1.lo | bitsFrom(eq1.lo, eq1.hi, 1) | eq2.lo,
                           eq1.hi | (eq1.hi >> 1) | eq2.hi};
    const Mask128 nineAhead = anySet<1, 2, 4, 4>(allSet<1, 2, 4>(eq1));
    const uint64_t stopped = bitsFrom(nineAhead.lo, nineAhead.hi, 4);
    return allSet<1, 1>(eq1).lo | (allSet<1, 2, 4, 6>(pairs).lo & ~stopped);
  }

  // Walks a span of the bytes m and d from `i`; it stops at a third byte, at the end, or where
  // nine equal bytes begin (those code better as a run).
  static int spanEnd(const uint8_t* in, int i, int length, uint32_t m, uint32_t d) {
    // 64 positions at a time while all of them are far enough from the end for the nine-byte test.
    for (; i + 81 <= length; i += 64) {
      const uint64_t inSpan =
          equalTo64(in + i, static_cast<uint8_t>(m)) | equalTo64(in + i, static_cast<uint8_t>(d));
      const uint64_t nineEqual = allSet<1, 2, 4>({equalBytes64(in + i, in + i + 1),
                                                  equalBytes16(in + i + 64, in + i + 65)})
                                     .lo;
      const uint64_t stop = ~inSpan | nineEqual;
      if (stop != 0) return i + std::countr_zero(stop);
    }
    while (i < length) {
      const uint8_t v = in[i];
      if (v != m && v != d) return i;
      if (i < length - 9) {
        const uint64_t diff = load64(in + i + 1) ^ (kEveryByte * v);
        if (diff == 0) return i;
        // The bytes up to the first different one start shorter runs: none of them stops the walk.
        i += 1 + std::countr_zero(diff) / 8;
      } else {
        i = byteRunEnd(in, i + 1, length, v);
      }
    }
    return i;
  }

  // A span long enough to code holds only m and d in its first 16 bytes; a third byte value there
  // means it stops too early. Looks at those bytes two words at a time.
  static bool spanTooShort(const uint8_t* in, int s, int length, uint32_t m, uint32_t d) {
    if (s + 16 > length) return false;  // the walk decides
    const uint64_t mWord = kEveryByte * m;
    const uint64_t dWord = kEveryByte * d;
    const uint64_t lo = load64(in + s);
    const uint64_t hi = load64(in + s + 8);
    const uint64_t known = (zeroBytes(lo ^ mWord) | zeroBytes(lo ^ dWord)) &
                           (zeroBytes(hi ^ mWord) | zeroBytes(hi ^ dWord));
    return known != ~kLow7Bits;
  }

  static void packBits(const uint8_t* px, int pixels, uint32_t b, uint8_t* out) {
    const uint64_t pattern = kEveryByte * b;
    int p = 0;
    for (; p + 64 <= pixels; p += 64, out += 8) {
      store64(out, reverseBitsInBytes(equalTo64(px + p, static_cast<uint8_t>(b))));
    }
    for (; p + 8 <= pixels; p += 8) *out++ = zeroByteBits(load64(px + p) ^ pattern);
    if (p < pixels && pixels >= 8) {
      // The last eight pixels, which end where the bitmap does; the top bits are those before p.
      *out =
          static_cast<uint8_t>(zeroByteBits(load64(px + pixels - 8) ^ pattern) << (8 - pixels + p));
    } else if (p < pixels) {
      uint8_t bits = 0;
      for (int k = 0; p + k < pixels; ++k) {
        if (px[p + k] == b) bits |= static_cast<uint8_t>(0x80 >> k);
      }
      *out = bits;
    }
  }

  static int wholePixelBytes(int n) { return n; }

  static void fill(uint8_t* out, uint32_t colour, int bytes) {
    fillBytes(out, static_cast<uint8_t>(colour), bytes);
  }

  // Eight pixels per bit byte: a mask per byte value selects B or A for each output byte.
  static constexpr std::array<uint64_t, 256> kBitMasks = [] {
    std::array<uint64_t, 256> masks{};
    for (int v = 0; v < 256; ++v) {
      for (int k = 0; k < 8; ++k) {
        if (v & (0x80 >> k)) masks[v] |= uint64_t{0xFF} << (8 * k);
      }
    }
    return masks;
  }();

  static void expandBits(const uint8_t* bits, int pixels, uint32_t a, uint32_t b, uint8_t* out) {
    const uint64_t aWord = kEveryByte * a;
    const uint64_t bWord = kEveryByte * b;
    int p = 0;
    for (; p + 8 <= pixels; p += 8) {
      const uint64_t mask = kBitMasks[*bits++];
      store64(out + p, (bWord & mask) | (aWord & ~mask));
    }
    if (p < pixels) {
      const uint64_t mask = kBitMasks[*bits];
      storeLowBytes(out + p, (bWord & mask) | (aWord & ~mask), pixels - p);
    }
  }
};

// Three bytes per pixel, compared as one value.
struct Pixels24 {
  static constexpr int kSize = 3;
  static constexpr uint32_t kInitialA = 0x000000;
  static constexpr uint32_t kInitialB = 0xFFFFFF;
  static constexpr int kLongestLiteralSpan = 45;  // 15 pixels

  static uint32_t at(const uint8_t* in, int p) {
    return in[p] | (uint32_t{in[p + 1]} << 8) | (uint32_t{in[p + 2]} << 16);
  }
  static void put(uint8_t* out, uint32_t colour) {
    out[0] = static_cast<uint8_t>(colour);
    out[1] = static_cast<uint8_t>(colour >> 8);
    out[2] = static_cast<uint8_t>(colour >> 16);
  }

  // A run needs two equal pixels.
  static bool startsRun(const uint8_t* in, int pos) {
    return (load32(in + pos) & 0xFFFFFF) == load32(in + pos + 2) >> 8;
  }
  static int skipPlainBytes(const uint8_t*, int pos, int) { return pos; }

  // A span long enough to code holds only m and d in its first 16 pixels; most spans meet a third
  // colour within a pixel or two.
  static bool spanTooShort(const uint8_t* in, int s, int length, uint32_t m, uint32_t d) {
    if (s + 48 > length) return false;  // the walk decides
    for (int p = s; p < s + 48; p += 3) {
      const uint32_t v = at(in, p);
      if (v != m && v != d) return true;
    }
    return false;
  }

  // Pixels in a window of 20 from `in` where a run or a bitmap span may start (bit 3k for pixel
  // k); reads kWindowReach bytes. A run needs two equal pixels. A span long enough to code holds
  // two colours in its first 16 pixels, so each of the 14 triples of pixels in them has two equal
  // pixels.
  static constexpr int kWindow = 60;
  static constexpr int kWindowReach = 133;
  static uint64_t candidates(const uint8_t* in) {
    const uint64_t next = wholePixels(equalBytes64(in, in + 3));
    const uint64_t second = wholePixels(equalBytes64(in, in + 6));
    constexpr uint64_t kWindowPixels = kPixelStarts >> 3;
    if (((next | (next >> 3) | second) & kWindowPixels) == 0) return 0;  // noise: nothing here
    // The 21 pixels after: as one mask over 128 bytes, pixel k stays at bit 3k.
    const uint64_t nextAfter = wholePixels(equalBytes64(in + 63, in + 66));
    const uint64_t secondAfter = wholePixels(equalBytes64(in + 63, in + 69));
    const Mask128 nextAll = {next | (nextAfter << 63), nextAfter >> 1};
    const Mask128 secondAll = {second | (secondAfter << 63), secondAfter >> 1};
    const Mask128 pairs = {nextAll.lo | bitsFrom(nextAll.lo, nextAll.hi, 3) | secondAll.lo,
                           nextAll.hi | (nextAll.hi >> 3) | secondAll.hi};
    return (next | allSet<3, 6, 12, 18>(pairs).lo) & kWindowPixels;
  }

  static int runEnd(const uint8_t* in, int pos, int length, uint32_t c) {
    int p = pos + 6;
    // Most runs are short: a few pixels one by one before setting up the wide compare.
    for (int k = 0; k < 4; ++k, p += 3) {
      if (p >= length || at(in, p) != c) return p;
    }
    if (p + 64 <= length) {
      const ColourRow row(c);
      for (; p + 64 <= length; p += 63) {
        const uint64_t other = ~row.matches(in + p) & kPixelStarts;
        if (other != 0) return p + std::countr_zero(other);
      }
    }
    while (p < length && at(in, p) == c) p += 3;
    return p;
  }

  static int spanEnd(const uint8_t* in, int i, int length, uint32_t m, uint32_t d) {
    if (i + 64 <= length) {
      const ColourRow mRow(m);
      const ColourRow dRow(d);
      for (; i + 64 <= length; i += 63) {
        const uint64_t other = ~(mRow.matches(in + i) | dRow.matches(in + i)) & kPixelStarts;
        if (other != 0) return i + std::countr_zero(other);
      }
    }
    for (; i < length; i += 3) {
      const uint32_t v = at(in, i);
      if (v != m && v != d) break;
    }
    return i;
  }

  // The bitmap byte for eight pixels from a mask with bit 3k set for pixel k: three lookups, one
  // per byte of the mask, each placing the pixel bits that byte holds.
  static constexpr std::array<std::array<uint8_t, 256>, 3> kPixelBits = [] {
    std::array<std::array<uint8_t, 256>, 3> tables{};
    for (int part = 0; part < 3; ++part) {
      for (int v = 0; v < 256; ++v) {
        for (int bit = 0; bit < 8; ++bit) {
          const int index = 8 * part + bit;
          if ((v & (1 << bit)) && index % 3 == 0)
            tables[part][v] |= static_cast<uint8_t>(0x80 >> (index / 3));
        }
      }
    }
    return tables;
  }();

  static void packBits(const uint8_t* px, int pixels, uint32_t b, uint8_t* out) {
    const ColourRow row(b);
    const uint64_t* pattern = row.words;
    int p = 0;
    // Every pixel of the row is b, so the pattern fits any eight pixels.
    const auto eightPixels = [pattern](const uint8_t* at) -> uint8_t {
      const uint32_t equal = zeroByteMask(load64(at) ^ pattern[0]) |
                             (zeroByteMask(load64(at + 8) ^ pattern[1]) << 8) |
                             (zeroByteMask(load64(at + 16) ^ pattern[2]) << 16);
      const uint32_t starts = equal & (equal >> 1) & (equal >> 2);
      return kPixelBits[0][starts & 0xFF] | kPixelBits[1][(starts >> 8) & 0xFF] |
             kPixelBits[2][(starts >> 16) & 0xFF];
    };
    // Sixteen pixels a step: three wide compares, then the pixel bits of each byte of the mask.
    for (; p + 16 <= pixels; p += 16, px += 48) {
      const uint64_t equal = uint64_t{equalWords16(px, pattern[0], pattern[1])} |
                             (uint64_t{equalWords16(px + 16, pattern[2], pattern[0])} << 16) |
                             (uint64_t{equalWords16(px + 32, pattern[1], pattern[2])} << 32);
      const uint64_t starts = equal & (equal >> 1) & (equal >> 2);
      out[0] = kPixelBits[0][starts & 0xFF] | kPixelBits[1][(starts >> 8) & 0xFF] |
               kPixelBits[2][(starts >> 16) & 0xFF];
      out[1] = kPixelBits[0][(starts >> 24) & 0xFF] | kPixelBits[1][(starts >> 32) & 0xFF] |
               kPixelBits[2][(starts >> 40) & 0xFF];
      out += 2;
    }
    for (; p + 8 <= pixels; p += 8, px += 24) *out++ = eightPixels(px);
    if (p < pixels && pixels >= 8) {
      // The last eight pixels, which end where the bitmap does; the top bits are those before p.
      const int rest = pixels - p;
      *out = static_cast<uint8_t>(eightPixels(px + 3 * rest - 24) << (8 - rest));
    } else if (p < pixels) {
      uint8_t bits = 0;
      for (int k = 0; p + k < pixels; ++k) {
        if (at(px, 3 * k) == b) bits |= static_cast<uint8_t>(0x80 >> k);
      }
      *out = bits;
    }
  }

  // A stream's lengths should be whole pixels; a run or literal of a broken length takes the
  // room of its last, partial pixel too.
  static int wholePixelBytes(int n) { return 3 * ((n + 2) / 3); }

  // `bytes` is whole pixels here.
  static void fill(uint8_t* out, uint32_t colour, int bytes) {
    ColourRow(colour).store(out, bytes);
  }

  // Eight pixels per bit byte: three word masks per byte value select B or A for each byte.
  static constexpr std::array<std::array<uint64_t, 3>, 256> kBitMasks = [] {
    std::array<std::array<uint64_t, 3>, 256> masks{};
    for (int v = 0; v < 256; ++v) {
      for (int byte = 0; byte < 24; ++byte) {
        if (v & (0x80 >> (byte / 3))) masks[v][byte / 8] |= uint64_t{0xFF} << (8 * (byte % 8));
      }
    }
    return masks;
  }();

  static void expandBits(const uint8_t* bits, int pixels, uint32_t a, uint32_t b, uint8_t* out) {
    const ColourRow aRow(a);
    const ColourRow bRow(b);
    const uint64_t* aWords = aRow.words;
    const uint64_t* bWords = bRow.words;
    int p = 0;
    for (; p + 8 <= pixels; p += 8, out += 24) {
      const auto& mask = kBitMasks[*bits++];
      for (int w = 0; w < 3; ++w)
        store64(out + 8 * w, (bWords[w] & mask[w]) | (aWords[w] & ~mask[w]));
    }
    if (p < pixels) {
      const auto& mask = kBitMasks[*bits];
      uint8_t group[24];
      for (int w = 0; w < 3; ++w)
        store64(group + 8 * w, (bWords[w] & mask[w]) | (aWords[w] & ~mask[w]));
      copyBytes(out, group, 3 * (pixels - p));
    }
  }
};

// The caller's position and kind arrays, filled in order.
class Entries {
 public:
  Entries(uint16_t* positions, uint8_t* kinds) : positions_(positions), kinds_(kinds) {}
  void add(uint8_t kind, int position) {
    positions_[count_] = static_cast<uint16_t>(position);
    kinds_[count_] = kind;
    ++count_;
  }
  int lastPosition() const { return positions_[count_ - 1]; }
  int count() const { return count_; }

 private:
  uint16_t* positions_;
  uint8_t* kinds_;
  int count_ = 0;
};

// The first pass's view of the decoder's registers, and which register the last run used.
template <class P>
class Registers {
 public:
  // The entry kind for a run of c: a register that already holds it, else a load into the
  // register the last run did not use, so that two alternating colours both stay loaded.
  uint8_t runOf(uint32_t c) {
    if (c == a_) return intoA(c);
    if (c == b_) return intoB(c);
    return lastRunUsedB_ ? intoA(c) : intoB(c);
  }
  uint8_t intoA(uint32_t c) {
    lastRunUsedB_ = false;
    if (c == a_) return VGP::kRunA;
    a_ = c;
    return VGP::kLoadA;
  }
  uint8_t intoB(uint32_t c) {
    lastRunUsedB_ = true;
    if (c == b_) return VGP::kRunB;
    b_ = c;
    return VGP::kLoadB;
  }
  bool holds(uint32_t c) const { return c == a_ || c == b_; }
  uint32_t a() const { return a_; }
  uint32_t b() const { return b_; }

 private:
  uint32_t a_ = P::kInitialA;
  uint32_t b_ = P::kInitialB;
  bool lastRunUsedB_ = false;
};

// Adds the entries of a two-colour span: s starts it with pixel m, g is its first pixel d, i is
// where it stops. Registers are loaded first so that {m, d} = {A, B}; the pixels that load them
// are coded as runs.
template <class P>
void addBitmap(Entries& entries, Registers<P>& regs, int s, int g, int i, uint32_t m, uint32_t d) {
  int start = s;
  if ((m == regs.b() && d == regs.a()) || (m == regs.a() && d == regs.b())) {
    // Both already loaded.
  } else if (m == regs.b() || d == regs.a() || (!regs.holds(m) && !regs.holds(d))) {
    entries.add(regs.intoB(m), s);
    start = g;
    if (d != regs.a()) {
      entries.add(regs.intoA(d), g);
      start = g + P::kSize;
    }
  } else {
    entries.add(regs.intoA(m), s);
    start = g;
    if (d != regs.b()) {
      entries.add(regs.intoB(d), g);
      start = g + P::kSize;
    }
  }
  entries.add(VGP::kBitmap, start);
  if (start != i) entries.add(VGP::kLiteral, i);
}

// Finds the next position where a run or a bitmap span may start, a window of positions at a
// time; the positions in between only extend the current literal.
template <class P>
class Candidates {
 public:
  Candidates(const uint8_t* in, int length) : in_(in), length_(length) {}

  // The first candidate at or after pos; near the end, where a window would read past the input,
  // pos itself or the first position the plain byte test cannot rule out.
  int from(int pos) {
    // After a run one run often follows the next: no window needed to see that.
    if (pos - base_ >= P::kWindow && P::startsRun(in_, pos)) return pos;
    for (;;) {
      if (pos - base_ >= P::kWindow) {
        if (pos + P::kWindowReach > length_) return P::skipPlainBytes(in_, pos, length_);
        base_ = pos;
        mask_ = P::candidates(in_ + pos);
      }
      const uint64_t ahead = mask_ >> (pos - base_);
      if (ahead != 0) return pos + std::countr_zero(ahead);
      pos = base_ + P::kWindow;
    }
  }

 private:
  const uint8_t* in_;
  int length_;
  int base_ = -P::kWindow;
  uint64_t mask_ = 0;
};

template <class P>
int firstPass(const uint8_t* in, int length, uint16_t* positions, uint8_t* kinds) {
  Entries entries(positions, kinds);
  entries.add(VGP::kLiteral, 0);
  Registers<P> regs;
  Candidates<P> candidates(in, length);
  int pos = 0;
  while (pos < length - 3) {
    pos = candidates.from(pos);
    if (P::startsRun(in, pos)) {
      const uint32_t c = P::at(in, pos);
      entries.add(regs.runOf(c), pos);
      pos = P::runEnd(in, pos, length, c);
      entries.add(VGP::kLiteral, pos);
      continue;
    }
    const int s = pos;
    const uint32_t m = P::at(in, s);
    int g = s + P::kSize;
    while (P::at(in, g) == m) g += P::kSize;  // ends within the four bytes the run test saw
    const uint32_t d = P::at(in, g);
    if (P::spanTooShort(in, s, length, m, d)) {
      pos += P::kSize;
      continue;
    }
    const int i = P::spanEnd(in, g + P::kSize, length, m, d);
    if (i - s > P::kLongestLiteralSpan) {
      addBitmap(entries, regs, s, g, i, m, d);
      pos = i + P::kSize;  // the pixel at i opens the next literal
      continue;
    }
    pos += P::kSize;
  }
  if (pos < length && entries.lastPosition() != pos) entries.add(VGP::kLiteral, pos);
  entries.add(VGP::kEnd, length);
  return entries.count() - 1;
}

// The second pass. A code that would bring the output to the input's length means coding does not
// pay, and the input goes out as one raw literal instead. Checking before each code keeps every
// write below the input length, so the output never needs more than the raw form's length + 3.
template <class P>
int writeCodes(const uint8_t* in, uint8_t* out, const uint16_t* positions, const uint8_t* kinds,
               int count) {
  const int length = positions[count];
  uint32_t b = P::kInitialB;  // the bitmap bits are 1 for this colour
  int o = 0;
  for (int e = 0; e < count; ++e) {
    const int start = positions[e];
    const int n = positions[e + 1] - start;
    switch (kinds[e]) {
      case VGP::kRunB:
      case VGP::kRunA: {
        if (o + headerSize(kShortRunMax, n) >= length) return writeRaw(in, length, out);
        const bool isB = kinds[e] == VGP::kRunB;
        o += putHeader(out + o, isB ? kCodeRunB : kCodeRunA, isB ? kCodeLongRunB : kCodeLongRunA,
                       kShortRunMax, n);
        break;
      }
      case VGP::kLoadB:
      case VGP::kLoadA: {
        if (o + headerSize(kShortLoadMax, n) + P::kSize >= length) return writeRaw(in, length, out);
        const bool isB = kinds[e] == VGP::kLoadB;
        const uint32_t colour = P::at(in, start);
        if (isB) b = colour;
        o += putHeader(out + o, isB ? kCodeLoadB : kCodeLoadA,
                       isB ? kCodeLongLoadB : kCodeLongLoadA, kShortLoadMax, n);
        P::put(out + o, colour);
        o += P::kSize;
        break;
      }
      case VGP::kBitmap: {
        const int pixels = n / P::kSize;
        const int bitBytes = (pixels + 7) / 8;
        if (o + headerSize(kShortLoadMax, n) + bitBytes >= length) {
          return writeRaw(in, length, out);
        }
        o += putHeader(out + o, kCodeBitmap, kCodeLongBitmap, kShortLoadMax, n);
        P::packBits(in + start, pixels, b, out + o);
        o += bitBytes;
        break;
      }
      case VGP::kLiteral: {
        if (n == 0) break;
        if (o + headerSize(kShortLiteralMax, n) + n >= length) return writeRaw(in, length, out);
        o += putHeader(out + o, kCodeLiteral, kCodeLongLiteral, kShortLiteralMax, n);
        copyBytes(out + o, in + start, n);
        o += n;
        break;
      }
      default:
        break;
    }
  }
  if (o >= length) return writeRaw(in, length, out);  // only the empty input gets here
  return o;
}

template <class P>
bool acceptable(const uint8_t* input, int length, const void* positions, const void* kinds) {
  return (input != nullptr || length == 0) && positions != nullptr && kinds != nullptr &&
         length >= 0 && length <= VGP::kMaxInputLength && length % P::kSize == 0;
}

// Decodes one stream. Each step handles one kind of code and returns false where decoding stops:
// a code whose output does not fit the capacity, or whose bytes run past the stream.
template <class P>
class Decoder {
 public:
  Decoder(const uint8_t* in, int length, uint8_t* out, int capacity)
      : in_(in), length_(length), out_(out), capacity_(capacity) {}

  int run() {
    while (ip_ < length_) {
      const uint8_t c = in_[ip_++];
      // One dispatch on the top three bits sends the short forms, nearly every code, straight to
      // their step; a chain of compares would mispredict wherever kinds of code alternate. Runs
      // and loads share one fill.
      uint32_t colour;
      int n;
      switch (c >> 5) {
        case 0:
        case 1:
          colour = b_;
          n = (c & 0x3F) + 1;
          break;
        case 2:
        case 3:
          colour = a_;
          n = (c & 0x3F) + 1;
          break;
        case 4:
          if (!load(b_)) return op_;
          colour = b_;
          n = (c & 0x1F) + 1;
          break;
        case 5:
          if (!load(a_)) return op_;
          colour = a_;
          n = (c & 0x1F) + 1;
          break;
        case 6:
          if (!bitmap((c & 0x1F) + 1)) return op_;
          continue;
        default:
          if (c < kCodeLongRunB) {
            if (!literal((c & 0x0F) + 1)) return op_;
            continue;
          }
          // Long forms: the length in two bytes after the code.
          if (c >= kFirstEndCode || length_ - ip_ < 2) return op_;
          n = (in_[ip_] << 8) | in_[ip_ + 1];
          ip_ += 2;
          if (c == kCodeLongBitmap || c == kCodeLongLiteral) {
            if (!(c == kCodeLongBitmap ? bitmap(n) : literal(n))) return op_;
            continue;
          }
          if (c == kCodeLongLoadB && !load(b_)) return op_;
          if (c == kCodeLongLoadA && !load(a_)) return op_;
          colour = (c & 1) ? a_ : b_;  // the A forms are the odd ones
          break;
      }
      const int bytes = P::wholePixelBytes(n);
      if (bytes > capacity_ - op_) break;
      P::fill(out_ + op_, colour, bytes);
      op_ += bytes;
    }
    return op_;
  }

 private:
  // A colour load: the register takes its new colour even where the run that follows does not
  // fit, which no one sees, since decoding stops there.
  bool load(uint32_t& reg) {
    if (length_ - ip_ < P::kSize) return false;
    reg = P::at(in_, ip_);
    ip_ += P::kSize;
    return true;
  }

  bool bitmap(int n) {
    const int pixels = n / P::kSize;
    const int bitBytes = (pixels + 7) / 8;
    if (pixels * P::kSize > capacity_ - op_ || length_ - ip_ < bitBytes) return false;
    P::expandBits(in_ + ip_, pixels, a_, b_, out_ + op_);
    ip_ += bitBytes;
    op_ += pixels * P::kSize;
    return true;
  }

  bool literal(int n) {
    if (P::wholePixelBytes(n) > capacity_ - op_ || length_ - ip_ < n) return false;
    copyBytes(out_ + op_, in_ + ip_, n);
    ip_ += n;
    op_ += n;
    return true;
  }

  const uint8_t* in_;
  int length_;
  uint8_t* out_;
  int capacity_;
  uint32_t a_ = P::kInitialA;
  uint32_t b_ = P::kInitialB;
  int ip_ = 0;
  int op_ = 0;
};

template <class P>
int decode(const uint8_t* in, int length, uint8_t* out, int capacity) {
  if (in == nullptr || out == nullptr || length <= 0 || capacity <= 0) return 0;
  return Decoder<P>(in, length, out, capacity).run();
}

}  // namespace

int VGP::compressToInternalForm(const uint8_t* input, int length, uint16_t* positions,
                                uint8_t* kinds) noexcept {
  if (!acceptable<Pixels8>(input, length, positions, kinds)) return kRefused;
  return firstPass<Pixels8>(input, length, positions, kinds);
}

int VGP::compressToInternalForm24(const uint8_t* input, int length, uint16_t* positions,
                                  uint8_t* kinds) noexcept {
  if (!acceptable<Pixels24>(input, length, positions, kinds)) return kRefused;
  return firstPass<Pixels24>(input, length, positions, kinds);
}

int VGP::writeAsVGP(const uint8_t* input, uint8_t* output, const uint16_t* positions,
                    const uint8_t* kinds, int count) noexcept {
  return writeCodes<Pixels8>(input, output, positions, kinds, count);
}

int VGP::writeAsVGP24(const uint8_t* input, uint8_t* output, const uint16_t* positions,
                      const uint8_t* kinds, int count) noexcept {
  return writeCodes<Pixels24>(input, output, positions, kinds, count);
}

int VGP::compress(const uint8_t* input, int length, uint8_t* output, uint16_t* positions,
                  uint8_t* kinds) noexcept {
  if (output == nullptr) return kRefused;
  const int count = compressToInternalForm(input, length, positions, kinds);
  if (count == kRefused) return kRefused;
  return writeAsVGP(input, output, positions, kinds, count);
}

int VGP::compress24(const uint8_t* input, int length, uint8_t* output, uint16_t* positions,
                    uint8_t* kinds) noexcept {
  if (output == nullptr) return kRefused;
  const int count = compressToInternalForm24(input, length, positions, kinds);
  if (count == kRefused) return kRefused;
  return writeAsVGP24(input, output, positions, kinds, count);
}

int VGP::decompress(const uint8_t* stream, int length, uint8_t* output, int capacity) noexcept {
  return decode<Pixels8>(stream, length, output, capacity);
}

int VGP::decompress24(const uint8_t* stream, int length, uint8_t* output, int capacity) noexcept {
  return decode<Pixels24>(stream, length, output, capacity);
}
