// Both decoders on arbitrary streams and capacities. The output buffer is exactly the capacity, so
// AddressSanitizer catches any write beyond it; the stream is a copy of exactly its length. The
// whole buffer, bytes past those produced included, must be what the plain decoder leaves, with
// every build of the codec's parts this CPU runs.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec_buffers.h"
#include "reference_stream.h"
#include "vgp_codec.h"
#include "vgp_codec_builds.h"

// Input: one byte choosing the variant, two bytes of capacity (big-endian), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool is24 = data[0] & 1;
  const int capacity = (data[1] << 8) | data[2];
  const std::vector<std::uint8_t> stream(data + 3, data + size);
  const int length = static_cast<int>(stream.size());
  std::vector<std::uint8_t> want(static_cast<size_t>(capacity), 0x5A);
  const int wantProduced =
      reference::decode(stream.data(), length, want.data(), capacity, is24 ? 3 : 1);
  for (vgp_builds::Build b : vgp_builds::kAllBuilds) {
    const vgp_builds::Kernels* build = vgp_builds::find(b);
    if (build == nullptr) continue;
    std::vector<std::uint8_t> out(static_cast<size_t>(capacity), 0x5A);
    const int n =
        codec_buffers::decodeWith(*build, stream.data(), length, out.data(), capacity, is24);
    if (n != wantProduced || out != want) std::abort();
  }
  // And through the public entry, which also refuses what the builds are never given.
  std::vector<std::uint8_t> out(static_cast<size_t>(capacity), 0x5A);
  const int n = is24 ? VGP::decompress24(stream.data(), length, out.data(), capacity)
                     : VGP::decompress(stream.data(), length, out.data(), capacity);
  if (n != wantProduced || out != want) std::abort();
  return 0;
}
