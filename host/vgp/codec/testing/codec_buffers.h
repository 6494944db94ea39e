// Encoding with freshly allocated buffers of exactly the sizes the codec documents, so that the
// sanitizers see any write beyond them. For tests, fuzz targets and developer tools.
#pragma once

#include <cstdint>
#include <vector>

#include "vgp_codec.h"

namespace codec_buffers {

// The stream for `length` bytes of input; empty when the encoder refused the input.
inline std::vector<std::uint8_t> encode(const std::uint8_t* input, int length, bool is24) {
  const int entries = is24 ? VGP::entryCapacity24(length) : VGP::entryCapacity(length);
  if (length < 0 || entries <= 0) return {};
  std::vector<std::uint16_t> positions(static_cast<size_t>(entries));
  std::vector<std::uint8_t> kinds(static_cast<size_t>(entries));
  std::vector<std::uint8_t> stream(static_cast<size_t>(VGP::outputCapacity(length)));
  const int n = is24 ? VGP::compress24(input, length, stream.data(), positions.data(), kinds.data())
                     : VGP::compress(input, length, stream.data(), positions.data(), kinds.data());
  stream.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return stream;
}

}  // namespace codec_buffers
