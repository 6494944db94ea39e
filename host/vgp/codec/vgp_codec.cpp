#include "vgp_codec.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || (defined(__GNUC__) && !defined(__clang__) && defined(__i386__))
#include <emmintrin.h>
#endif

// The word-at-a-time scans read pixel bytes in memory order as the low bytes of a word.
static_assert(std::endian::native == std::endian::little,
              "the codec's word scans need little-endian");

namespace {

// The entry points of one build of the codec's working parts (vgp_codec_kernels.inc).
struct Kernels {
  int (*firstPass8)(const std::uint8_t*, int, std::uint16_t*, std::uint8_t*);
  int (*firstPass24)(const std::uint8_t*, int, std::uint16_t*, std::uint8_t*);
  int (*writeCodes8)(const std::uint8_t*, std::uint8_t*, const std::uint16_t*, const std::uint8_t*,
                     int);
  int (*writeCodes24)(const std::uint8_t*, std::uint8_t*, const std::uint16_t*, const std::uint8_t*,
                      int);
  // Both passes walking together: the same stream, without the internal form in between.
  int (*compress8)(const std::uint8_t*, int, std::uint8_t*);
  int (*compress24)(const std::uint8_t*, int, std::uint8_t*);
  int (*decode8)(const std::uint8_t*, int, std::uint8_t*, int);
  int (*decode24)(const std::uint8_t*, int, std::uint8_t*, int);
};

}  // namespace

// Where every CPU of the target has 16-byte compares (x86_64), one build uses them. On 32-bit x86
// the target does not promise them, yet nearly every CPU running it has them: there the parts are
// built twice, portable and with the compares enabled for these functions alone, and the first
// call picks by what the CPU reports. Elsewhere the portable build is the only one.
#if defined(__SSE2__)
#define VGP_WIDE_COMPARES 1
namespace wide {
#include "vgp_codec_kernels.inc"
}  // namespace wide
#undef VGP_WIDE_COMPARES
#else
#define VGP_WIDE_COMPARES 0
namespace portable {
#include "vgp_codec_kernels.inc"
}  // namespace portable
#undef VGP_WIDE_COMPARES
#if defined(__GNUC__) && !defined(__clang__) && defined(__i386__)
#define VGP_CHOOSE_AT_START_UP 1
#pragma GCC push_options
#pragma GCC target("sse2")
#define VGP_WIDE_COMPARES 1
namespace wide {
#include "vgp_codec_kernels.inc"
}  // namespace wide
#undef VGP_WIDE_COMPARES
#pragma GCC pop_options
#endif
#endif

namespace {

const Kernels& kernels() {
#if defined(__SSE2__)
  return wide::kKernels;
#elif defined(VGP_CHOOSE_AT_START_UP)
  static const Kernels* const chosen = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? &wide::kKernels : &portable::kKernels;
  }();
  return *chosen;
#else
  return portable::kKernels;
#endif
}

using std::uint16_t;
using std::uint8_t;

bool acceptable(const uint8_t* input, int length, const void* positions, const void* kinds,
                int pixelSize) {
  return (input != nullptr || length == 0) && positions != nullptr && kinds != nullptr &&
         length >= 0 && length <= VGP::kMaxInputLength && length % pixelSize == 0;
}

}  // namespace

int VGP::compressToInternalForm(const uint8_t* input, int length, uint16_t* positions,
                                uint8_t* kinds) noexcept {
  if (!acceptable(input, length, positions, kinds, 1)) return kRefused;
  return kernels().firstPass8(input, length, positions, kinds);
}

int VGP::compressToInternalForm24(const uint8_t* input, int length, uint16_t* positions,
                                  uint8_t* kinds) noexcept {
  if (!acceptable(input, length, positions, kinds, 3)) return kRefused;
  return kernels().firstPass24(input, length, positions, kinds);
}

int VGP::writeAsVGP(const uint8_t* input, uint8_t* output, const uint16_t* positions,
                    const uint8_t* kinds, int count) noexcept {
  return kernels().writeCodes8(input, output, positions, kinds, count);
}

int VGP::writeAsVGP24(const uint8_t* input, uint8_t* output, const uint16_t* positions,
                      const uint8_t* kinds, int count) noexcept {
  return kernels().writeCodes24(input, output, positions, kinds, count);
}

// The arrays are the two passes' work space; walking together, the passes need none, but the
// limits stay those of the separate passes.
int VGP::compress(const uint8_t* input, int length, uint8_t* output, uint16_t* positions,
                  uint8_t* kinds) noexcept {
  if (output == nullptr || !acceptable(input, length, positions, kinds, 1)) return kRefused;
  return kernels().compress8(input, length, output);
}

int VGP::compress24(const uint8_t* input, int length, uint8_t* output, uint16_t* positions,
                    uint8_t* kinds) noexcept {
  if (output == nullptr || !acceptable(input, length, positions, kinds, 3)) return kRefused;
  return kernels().compress24(input, length, output);
}

int VGP::decompress(const uint8_t* stream, int length, uint8_t* output, int capacity) noexcept {
  return kernels().decode8(stream, length, output, capacity);
}

int VGP::decompress24(const uint8_t* stream, int length, uint8_t* output, int capacity) noexcept {
  return kernels().decode24(stream, length, output, capacity);
}
