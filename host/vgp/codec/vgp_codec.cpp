#include "vgp_codec.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vgp_codec_builds.h"

#if defined(__x86_64__) || defined(__i386__)
#define VGP_X86 1
#include <immintrin.h>
#endif

// The word-at-a-time scans read pixel bytes in memory order as the low bytes of a word.
static_assert(std::endian::native == std::endian::little,
              "the codec's word scans need little-endian");

using vgp_builds::Kernels;

// The portable build is made everywhere, so that the tests check it where it would never be picked.
#define VGP_WIDE_COMPARES 0
namespace portable {
#include "vgp_codec_kernels.inc"
}  // namespace portable
#undef VGP_WIDE_COMPARES

// On x86 the vector builds are made with their instructions enabled for these functions alone; the
// first call picks by what the CPU reports. x86_64 always has 16-byte compares; 32-bit x86 nearly
// always.
#if defined(VGP_X86)
#if !defined(__SSE2__)
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#define VGP_WIDE_COMPARES 1
namespace sse2 {
#include "vgp_codec_kernels.inc"
}  // namespace sse2
#undef VGP_WIDE_COMPARES
#if !defined(__SSE2__)
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define VGP_WIDE_COMPARES 2
namespace avx2 {
#include "vgp_codec_kernels.inc"
}  // namespace avx2
#undef VGP_WIDE_COMPARES
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace vgp_builds {

const char* name(Build build) noexcept {
  switch (build) {
    case Build::kPortable:
      return "portable";
    case Build::kSse2:
      return "sse2";
    case Build::kAvx2:
      return "avx2";
  }
  return "?";
}

const Kernels* find(Build build) noexcept {
#if defined(VGP_X86)
  __builtin_cpu_init();
#endif
  switch (build) {
    case Build::kPortable:
      return &portable::kKernels;
#if defined(VGP_X86)
    case Build::kSse2:
      return __builtin_cpu_supports("sse2") ? &sse2::kKernels : nullptr;
    case Build::kAvx2:
      // Also tells whether the system saves the 32-byte registers.
      return __builtin_cpu_supports("avx2") ? &avx2::kKernels : nullptr;
#endif
    default:
      return nullptr;
  }
}

const Kernels& chosen() noexcept {
  static const Kernels* const best = [] {
    const Kernels* k = nullptr;
    for (Build build : kAllBuilds) {
      if (const Kernels* found = find(build)) k = found;
    }
    return k;
  }();
  return *best;
}

}  // namespace vgp_builds

namespace {

const Kernels& kernels() {
  return vgp_builds::chosen();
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
