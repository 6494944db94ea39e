// Encoding with freshly allocated buffers of exactly the sizes the codec documents, so that the
// sanitizers see any write beyond them. For tests, fuzz targets and developer tools.
#pragma once

#include <cstdint>
#include <vector>

#include "vgp_codec.h"
#include "vgp_codec_builds.h"

namespace codec_buffers {

using Bytes = std::vector<std::uint8_t>;

// The stream for `length` bytes of input; empty when the encoder refused the input.
inline Bytes encode(const std::uint8_t* input, int length, bool is24) {
  const int entries = is24 ? VGP::entryCapacity24(length) : VGP::entryCapacity(length);
  if (length < 0 || entries <= 0) return {};
  std::vector<std::uint16_t> positions(static_cast<size_t>(entries));
  Bytes kinds(static_cast<size_t>(entries));
  Bytes stream(static_cast<size_t>(VGP::outputCapacity(length)));
  const int n = is24 ? VGP::compress24(input, length, stream.data(), positions.data(), kinds.data())
                     : VGP::compress(input, length, stream.data(), positions.data(), kinds.data());
  stream.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return stream;
}

// The same with one build of the codec's parts, for an input within the limits: both passes
// walking together, as compress runs them.
inline Bytes encodeWith(const vgp_builds::Kernels& build, const std::uint8_t* input, int length,
                        bool is24) {
  Bytes stream(static_cast<size_t>(VGP::outputCapacity(length)));
  const int n = is24 ? build.compress24(input, length, stream.data())
                     : build.compress8(input, length, stream.data());
  stream.resize(static_cast<size_t>(n));
  return stream;
}

// The internal form, then the second pass over it.
inline Bytes encodeInTwoPassesWith(const vgp_builds::Kernels& build, const std::uint8_t* input,
                                   int length, bool is24) {
  const int entries = is24 ? VGP::entryCapacity24(length) : VGP::entryCapacity(length);
  std::vector<std::uint16_t> positions(static_cast<size_t>(entries));
  Bytes kinds(static_cast<size_t>(entries));
  Bytes stream(static_cast<size_t>(VGP::outputCapacity(length)));
  const int count = is24 ? build.firstPass24(input, length, positions.data(), kinds.data())
                         : build.firstPass8(input, length, positions.data(), kinds.data());
  const int n =
      is24 ? build.writeCodes24(input, stream.data(), positions.data(), kinds.data(), count)
           : build.writeCodes8(input, stream.data(), positions.data(), kinds.data(), count);
  stream.resize(static_cast<size_t>(n));
  return stream;
}

inline int decodeWith(const vgp_builds::Kernels& build, const std::uint8_t* stream, int length,
                      std::uint8_t* out, int capacity, bool is24) {
  return is24 ? build.decode24(stream, length, out, capacity)
              : build.decode8(stream, length, out, capacity);
}

}  // namespace codec_buffers
