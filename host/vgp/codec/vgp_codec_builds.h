// The builds of the codec's working parts, one for each instruction set the codec can use. The
// codec picks the best one the CPU has; tests and fuzzers run every one of them, since a 32-bit
// host on an old CPU takes a build that this machine would never pick by itself.
#pragma once

#include <cstdint>

namespace vgp_builds {

// The entry points of one build (vgp_codec_kernels.inc).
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

enum class Build {
  kPortable,  // words only: any CPU
  kSse2,      // 16-byte compares
  kAvx2,      // 32-byte compares, byte shuffles and blends
};
constexpr Build kAllBuilds[] = {Build::kPortable, Build::kSse2, Build::kAvx2};

const char* name(Build build) noexcept;

// The build, or nullptr where it is not compiled for this target or the CPU lacks what it needs.
// Arguments are not checked here: the VGP members do that before calling.
const Kernels* find(Build build) noexcept;

// The build the VGP members use: the last of kAllBuilds that find() gives.
const Kernels& chosen() noexcept;

}  // namespace vgp_builds
