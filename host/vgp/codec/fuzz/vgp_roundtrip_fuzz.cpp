// Encoder then decoder on arbitrary inputs, both variants, with every buffer exactly the size the
// codec documents. Checks that the first pass splits the input and the second pass writes the
// stream exactly as the plain reading does, that the stream decodes back to the input, that it is
// shorter than the input or else the raw literal, and that one byte less capacity gives back a
// strict prefix. Every build of the codec's parts this CPU runs must give the same stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec_buffers.h"
#include "reference_first_pass.h"
#include "reference_stream.h"
#include "vgp_codec.h"
#include "vgp_codec_builds.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Input: one flag byte, then the pixels. Flag bit 0 picks the 24-bit variant; bit 1 folds the
// bytes onto three values, which makes runs, spans and register loads far more frequent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > static_cast<size_t>(VGP::kMaxInputLength)) return 0;
  const bool is24 = data[0] & 1;
  std::vector<std::uint8_t> input(data + 1, data + size);
  if (data[0] & 2) {
    for (auto& b : input) b = static_cast<std::uint8_t>((b % 3) * 0x7F);
  }
  if (is24) input.resize(input.size() - input.size() % 3);
  const int length = static_cast<int>(input.size());

  const int pixelSize = is24 ? 3 : 1;
  check(reference::libraryFirstPass(input.data(), length, pixelSize) ==
        reference::firstPass(input.data(), length, pixelSize));

  std::vector<std::uint8_t> stream = codec_buffers::encode(input.data(), length, is24);
  const int n = static_cast<int>(stream.size());
  check(stream == reference::encode(input.data(), length, pixelSize));
  for (vgp_builds::Build b : vgp_builds::kAllBuilds) {
    const vgp_builds::Kernels* build = vgp_builds::find(b);
    if (build == nullptr) continue;
    check(reference::libraryFirstPass(input.data(), length, pixelSize, build) ==
          reference::firstPass(input.data(), length, pixelSize));
    check(codec_buffers::encodeWith(*build, input.data(), length, is24) == stream);
    check(codec_buffers::encodeInTwoPassesWith(*build, input.data(), length, is24) == stream);
  }
  check(n > 0 && n <= VGP::outputCapacity(length));
  check(n < length || n == length + (length <= 16 ? 1 : 3));

  std::vector<std::uint8_t> out(input.size());
  const int produced = is24 ? VGP::decompress24(stream.data(), n, out.data(), length)
                            : VGP::decompress(stream.data(), n, out.data(), length);
  check(produced == length && out == input);

  if (length > 0) {
    out.assign(input.size() - 1, 0);
    const int partial = is24 ? VGP::decompress24(stream.data(), n, out.data(), length - 1)
                             : VGP::decompress(stream.data(), n, out.data(), length - 1);
    check(partial >= 0 && partial < length);
    check(std::equal(out.begin(), out.begin() + partial, input.begin()));
  }
  return 0;
}
