// vgpcodec: the VGP bitmap codec on standard input and output, for looking at captured packets.
//   vgpcodec compress8|compress24 < pixels > stream
//   vgpcodec decompress8|decompress24 [--capacity N] < stream > pixels
// Exit status: 0 done, 1 input refused or unreadable, 2 bad command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec_buffers.h"
#include "vgp_codec.h"

namespace {

// Decoder output defaults to the largest input the encoder takes.
constexpr long kDefaultCapacity = VGP::kMaxInputLength;
// A generous bound for streams and capacities, far above any screen-data message.
constexpr long kMaxBytes = 64L * 1024 * 1024;

// Returns the exit status for a bad command line, so that callers can print the text and leave in
// one statement.
int usage() {
  std::fprintf(stderr,
               "usage: vgpcodec compress8|compress24 < pixels > stream\n"
               "       vgpcodec decompress8|decompress24 [--capacity N] < stream > pixels\n"
               "  --capacity N  output limit for the decoders, 0..%ld (default %ld)\n",
               kMaxBytes, kDefaultCapacity);
  return 2;
}

// Reads all of standard input, refusing more than `limit` bytes.
bool readInput(long limit, std::vector<std::uint8_t>& data) {
  std::uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    // Tested before the chunk is added, so `data` never grows past the limit; an input of exactly
    // `limit` bytes is accepted.
    if (static_cast<long>(data.size() + got) > limit) {
      std::fprintf(stderr, "vgpcodec: input longer than %ld bytes\n", limit);
      return false;
    }
    data.insert(data.end(), chunk, chunk + got);
  }
  // fread returns zero both at the end of the input and on an error, and only ferror tells them
  // apart. Without this a failed read would pass for a shorter input.
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "vgpcodec: cannot read standard input\n");
    return false;
  }
  return true;
}

bool writeOutput(const std::uint8_t* data, int length) {
  if (length > 0 &&
      std::fwrite(data, 1, static_cast<size_t>(length), stdout) != static_cast<size_t>(length)) {
    return false;
  }
  // Output may still sit in the stdio buffer, so a full disk or closed pipe can show up only here;
  // the flush turns that into a failing exit status.
  return std::fflush(stdout) == 0;
}

// Accepts plain decimal digits from 0 to kMaxBytes and leaves `capacity` as it was on failure. The
// first-character test is needed because strtol itself skips leading spaces and takes a sign.
bool parseCapacity(const char* text, long& capacity) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // errno catches values too large for a long, and was cleared above because strtol does not reset
  // it on success. The end pointer catches trailing text, as in 12x.
  if (errno != 0 || *end != '\0' || value > kMaxBytes) return false;
  capacity = value;
  return true;
}

int compress(bool is24) {
  std::vector<std::uint8_t> input;
  if (!readInput(VGP::kMaxInputLength, input)) return 1;
  const int length = static_cast<int>(input.size());
  // Checked here to give a message that names the cause; the encoder's own refusal below says only
  // that the input was refused.
  if (is24 && length % 3 != 0) {
    std::fprintf(stderr, "vgpcodec: 24-bit input of %d bytes is not whole pixels\n", length);
    return 1;
  }
  const std::vector<std::uint8_t> stream = codec_buffers::encode(input.data(), length, is24);
  if (stream.empty()) {
    std::fprintf(stderr, "vgpcodec: input refused\n");
    return 1;
  }
  return writeOutput(stream.data(), static_cast<int>(stream.size())) ? 0 : 1;
}

// A damaged stream still ends with status 0: the decoder stops at the bad code and the bytes
// before it are written. Stream length and capacity are both at most kMaxBytes, so the casts to
// int lose nothing.
int decompress(bool is24, long capacity) {
  std::vector<std::uint8_t> stream;
  if (!readInput(kMaxBytes, stream)) return 1;
  std::vector<std::uint8_t> out(static_cast<size_t>(capacity));
  const int length = static_cast<int>(stream.size());
  const int n =
      is24 ? VGP::decompress24(stream.data(), length, out.data(), static_cast<int>(capacity))
           : VGP::decompress(stream.data(), length, out.data(), static_cast<int>(capacity));
  return writeOutput(out.data(), n) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  long capacity = kDefaultCapacity;
  bool capacityGiven = false;
  for (int k = 2; k < argc; ++k) {
    // A missing or invalid number falls through to the usage text. If the option is repeated, the
    // last value counts.
    if (std::strcmp(argv[k], "--capacity") == 0 && k + 1 < argc &&
        parseCapacity(argv[k + 1], capacity)) {
      capacityGiven = true;
      ++k;
    } else {
      return usage();
    }
  }
  // Looks only at the start of the word, to reject a capacity given for an encoder. The full names
  // are compared below, so an unknown word that begins this way still ends in usage.
  const bool decoding = command.rfind("decompress", 0) == 0;
  if (!decoding && capacityGiven) return usage();
  if (command == "compress8") return compress(false);
  if (command == "compress24") return compress(true);
  if (command == "decompress8") return decompress(false, capacity);
  if (command == "decompress24") return decompress(true, capacity);
  return usage();
}
