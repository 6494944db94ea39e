// Both decoders on arbitrary streams and capacities. The output buffer is exactly the capacity, so
// AddressSanitizer catches any write beyond it; the stream is a copy of exactly its length.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vgp_codec.h"

// Input: one byte choosing the variant, two bytes of capacity (big-endian), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool is24 = data[0] & 1;
  const int capacity = (data[1] << 8) | data[2];
  const std::vector<std::uint8_t> stream(data + 3, data + size);
  std::vector<std::uint8_t> out(static_cast<size_t>(capacity));
  const int length = static_cast<int>(stream.size());
  const int n = is24 ? VGP::decompress24(stream.data(), length, out.data(), capacity)
                     : VGP::decompress(stream.data(), length, out.data(), capacity);
  if (n < 0 || n > capacity) std::abort();
  return 0;
}
