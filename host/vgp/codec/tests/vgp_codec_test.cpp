// The codec against hand-worked streams, round trips over screen-like and adversarial inputs, and
// the decoders against broken streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "codec_buffers.h"
#include "reference_first_pass.h"
#include "reference_stream.h"
#include "screen_samples.h"
#include "vgp_codec.h"
#include "vgp_codec_builds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(const Bytes& part, int times) {
  Bytes out;
  for (int k = 0; k < times; ++k) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Joins the parts in order and skips empty ones. The example table uses it to put runs, spans and
// raw headers side by side.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Two digits, a space and the terminating zero fill the four-byte buffer exactly. Comparing
// streams as this text makes a failed expectation print readable bytes.
std::string hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// Checks two promises on each stream it returns: it is not empty, and it fits the capacity the
// library announces for that input length. The first holds for empty input too, whose stream is
// the single byte FF.
Bytes encode(const Bytes& input, bool is24) {
  const Bytes stream = codec_buffers::encode(input.data(), static_cast<int>(input.size()), is24);
  EXPECT_FALSE(stream.empty());
  EXPECT_LE(static_cast<int>(stream.size()), VGP::outputCapacity(static_cast<int>(input.size())));
  return stream;
}

// Gives the decoder exactly `capacity` bytes and trims the result to the count it reports, so
// comparing the result checks the length as well as the contents.
Bytes decode(const Bytes& stream, int capacity, bool is24) {
  Bytes out(capacity);
  const int length = static_cast<int>(stream.size());
  const int n = is24 ? VGP::decompress24(stream.data(), length, out.data(), capacity)
                     : VGP::decompress(stream.data(), length, out.data(), capacity);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, capacity);
  out.resize(n);
  return out;
}

// One row works in both directions: `stream` is the exact encoding expected of `input`, and also
// what the decoder is fed to get `input` back. Rows for one byte per pixel leave `is24` out.
struct Example {
  const char* what;
  Bytes input;
  Bytes stream;
  bool is24 = false;
};

// These are the values registers B (FF) and A (00) start with, so an alternating pattern of them
// can be coded as a bitmap with no loads before it.
const Bytes kFF00 = {0xFF, 0x00};

// Short codes hold the length minus one in their low bits: twenty bytes of 41 become 93 41, since
// 80 | 19 is 93, followed by the colour. Long forms hold the length itself in two bytes, high byte
// first, so a run of 100 is F0 00 64. Lengths count bytes in the 24-bit variant as well: sixteen
// pixels are 48 bytes, more than the 32 a short bitmap code can hold, hence F4 00 30.
std::vector<Example> examples() {
  // In a bitmap a set bit means B, the highest bit first. With B = 01 and A = 02, the pixels 01 01
  // 02 02 01 02 01 02 give 11001010, which is CA. A last byte that is only partly used has zeros
  // in its low bits: 25 pixels take four bytes, and the last one holds a single pixel as 80.
  return {
      {"three bytes fall back to raw", {0x61, 0x62, 0x63}, {0xE2, 0x61, 0x62, 0x63}},
      {"new colour loads B", Bytes(20, 0x41), {0x93, 0x41}},
      {"long run of B", Bytes(100, 0xFF), {0xF0, 0x00, 0x64}},
      {"second new colour goes to A after a run of B",
       concat({Bytes(10, 0x05), Bytes(20, 0x07)}),
       {0x89, 0x05, 0xB3, 0x07}},
      {"bitmap over the initial registers", repeat(kFF00, 8), {0xCF, 0xAA, 0xAA}},
      {"bitmap after loading both colours as one-pixel runs",
       {0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x02, 0x02, 0x02, 0x01, 0x01, 0x01,
        0x02, 0x01, 0x02},
       {0x80, 0x01, 0xA0, 0x02, 0xCF, 0xCA, 0x3A}},
      {"two literal entries cost more than raw",
       {0x09, 0x08, 0x07, 0x06, 0x05},
       {0xE4, 0x09, 0x08, 0x07, 0x06, 0x05}},
      {"empty input", {}, {0xFF}},
      {"fifteen-byte span stays literal", concat({repeat(kFF00, 7), {0xFF}}),
       concat({{0xEE}, repeat(kFF00, 7), {0xFF}})},
      {"span after a literal",
       concat({{0x61, 0x62}, repeat(kFF00, 8)}),
       {0xE1, 0x61, 0x62, 0xCF, 0xAA, 0xAA}},
      {"span starting in A loads its second colour into B",
       repeat({0x00, 0x11}, 8),
       {0x40, 0x80, 0x11, 0xCD, 0x55, 0x54}},
      // Nine equal bytes end a span; the ninth byte's position stays in a literal of its own.
      {"nine equal bytes end the span",
       concat({repeat(kFF00, 8), Bytes(9, 0xFF), {0x00}}),
       {0xCF, 0xAA, 0xAA, 0xE0, 0xFF, 0x07, 0xE0, 0x00}},
      {"eight equal bytes do not",
       concat({repeat(kFF00, 8), Bytes(8, 0xFF), {0x00, 0x00}}),
       {0xD9, 0xAA, 0xAA, 0xFF, 0x00}},
      {"nine equal bytes at the very end do not",
       concat({repeat(kFF00, 8), Bytes(9, 0xFF)}),
       {0xD8, 0xAA, 0xAA, 0xFF, 0x80}},
      {"24-bit run of B", Bytes(30, 0xFF), {0x1D}, true},
      {"24-bit loads alternate registers",
       concat({repeat({0x11, 0x22, 0x33}, 3), repeat({0x44, 0x55, 0x66}, 3)}),
       {0x88, 0x11, 0x22, 0x33, 0xA8, 0x44, 0x55, 0x66},
       true},
      {"24-bit bitmap of sixteen pixels takes the long form",
       repeat({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 8),
       {0xF4, 0x00, 0x30, 0xAA, 0xAA},
       true},
      {"24-bit fifteen-pixel span stays literal",
       concat({repeat({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 7), Bytes(3, 0xFF)}),
       concat(
           {{0xF5, 0x00, 0x2D}, repeat({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 7), Bytes(3, 0xFF)}),
       true},
  };
}

// The decoder is given the hand-worked stream and not the encoder's output, so matching mistakes
// in the two cannot cancel out.
TEST(VgpCodec, EncodesTheExamplesByteForByte) {
  for (const Example& ex : examples()) {
    SCOPED_TRACE(ex.what);
    EXPECT_EQ(hex(encode(ex.input, ex.is24)), hex(ex.stream));
    EXPECT_EQ(decode(ex.stream, static_cast<int>(ex.input.size()), ex.is24), ex.input);
  }
}

// Checks the first pass alone, on the input whose full stream in the examples is 80 01 A0 02 CF CA
// 3A. An entry holds only its start; its length is the next entry's start minus its own, so the
// bitmap from 2 to 18 covers sixteen bytes.
TEST(VgpCodec, InternalFormOfABitmapSpan) {
  const Bytes input = {0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01,
                       0x02, 0x02, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02};
  std::vector<std::uint16_t> positions(VGP::entryCapacity(18));
  Bytes kinds(positions.size());
  const int count = VGP::compressToInternalForm(input.data(), 18, positions.data(), kinds.data());
  // The count leaves out the closing kEnd entry, so five entries are reported and six are compared
  // below. The end entry is needed because its position gives the last real entry its length. The
  // literals at 0 and 18 are empty and add nothing to the stream.
  ASSERT_EQ(count, 5);
  const std::vector<std::uint16_t> wantPositions = {0, 0, 1, 2, 18, 18};
  const Bytes wantKinds = {VGP::kLiteral, VGP::kLoadB,   VGP::kLoadA,
                           VGP::kBitmap,  VGP::kLiteral, VGP::kEnd};
  EXPECT_EQ(std::vector<std::uint16_t>(positions.begin(), positions.begin() + 6), wantPositions);
  EXPECT_EQ(Bytes(kinds.begin(), kinds.begin() + 6), wantKinds);
}

// Inputs that exercise every code: screen pictures, small alphabets (runs, spans and register
// juggling), and the lengths where short forms turn long.
std::vector<Bytes> roundTripInputs(bool is24) {
  const int bpp = is24 ? 3 : 1;
  std::vector<Bytes> inputs;
  using screen_samples::Kind;
  for (Kind kind : {Kind::kText, Kind::kChrome, Kind::kPhoto, Kind::kSolid}) {
    inputs.push_back(screen_samples::make(kind, bpp, 200, 60));
  }
  // The fixed seed makes the inputs the same in each run, so a failure can be repeated.
  screen_samples::Random rnd(7);
  for (int alphabet : {2, 3, 5, 256}) {
    for (int length : {1, 4, 9, 17, 33, 65, 100, 1000, 5000}) {
      Bytes in(static_cast<size_t>(length) * bpp);
      int k = 0;
      while (k < length) {
        const int value = rnd.below(alphabet);
        // About three runs in four are one to three pixels long, which makes spans and literals;
        // the rest reach up to 80 pixels, past the 64 bytes a short run code can hold.
        const int runLength = 1 + (rnd.below(4) == 0 ? rnd.below(80) : rnd.below(3));
        for (int r = 0; r < runLength && k < length; ++r, ++k) {
          // Adding the channel number gives the three bytes of a 24-bit pixel different values, so
          // a decoder that mixes up their order is noticed. The factor 0x55 is odd, so 256 values
          // still give 256 different bytes after the cut to eight bits.
          for (int c = 0; c < bpp; ++c)
            in[static_cast<size_t>(k) * bpp + c] = static_cast<std::uint8_t>(value * 0x55 + c);
        }
      }
      inputs.push_back(in);
    }
  }
  // Short run codes end at 64 bytes, short loads and bitmaps at 32, so these lengths fall on both
  // sides of the limits. The 24-bit encoder refuses partial pixels, which is why each input is cut
  // to whole ones: 64 becomes 63 there.
  for (int length : {63, 64, 65, 66, 31 * bpp, 32 * bpp, 33 * bpp, 34 * bpp}) {
    inputs.push_back(Bytes(length - length % bpp, 0x42));
    // Four pixels of a new colour, then zeros, which A holds from the start, then two further
    // colours taking turns, so that both registers have to change before the alternating part.
    inputs.push_back(concat({Bytes(bpp * 4, 0x42), repeat(Bytes(bpp, 0x00), length / bpp),
                             repeat(concat({Bytes(bpp, 0x10), Bytes(bpp, 0x20)}), length / bpp)}));
  }
  // The largest accepted input tests the 16-bit limits: entry positions are 16 bits wide, the end
  // entry's position is the input length, and long codes carry two length bytes. The flat input
  // compresses to almost nothing, while the noise exercises the other extreme.
  const int largest = VGP::kMaxInputLength - VGP::kMaxInputLength % bpp;
  inputs.push_back(Bytes(largest, 0x42));
  Bytes noise(largest);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rnd.next());
  inputs.push_back(noise);
  return inputs;
}

// Every build of the codec's parts this CPU can run, in both variants: the host picks the best
// build its CPU has, so each one must give the same streams and the same decoded bytes.
class RoundTrip : public ::testing::TestWithParam<std::tuple<bool, vgp_builds::Build>> {
 protected:
  // Skipping here keeps the test bodies from running, so they can use `build_` without checking it
  // for null.
  void SetUp() override {
    build_ = vgp_builds::find(std::get<1>(GetParam()));
    if (build_ == nullptr) GTEST_SKIP() << "this CPU cannot run the build";
  }
  bool is24() const { return std::get<0>(GetParam()); }
  int pixelSize() const { return is24() ? 3 : 1; }
  Bytes encode(const Bytes& input) const {
    return codec_buffers::encodeWith(*build_, input.data(), static_cast<int>(input.size()), is24());
  }
  // The stream length and the capacity are passed apart from the vectors' sizes so that a test can
  // cut a stream short while its buffer stays whole. `out` must hold at least `capacity` bytes.
  int decodeInto(const Bytes& stream, int length, Bytes& out, int capacity) const {
    return codec_buffers::decodeWith(*build_, stream.data(), length, out.data(), capacity, is24());
  }
  Bytes decode(const Bytes& stream, int capacity) const {
    Bytes out(static_cast<size_t>(capacity));
    const int n = decodeInto(stream, static_cast<int>(stream.size()), out, capacity);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, capacity);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  const vgp_builds::Kernels* build_ = nullptr;
};

TEST_P(RoundTrip, DecodesEveryEncoderOutputBackToItsInput) {
  for (const Bytes& input : roundTripInputs(is24())) {
    const int length = static_cast<int>(input.size());
    SCOPED_TRACE(length);
    const Bytes stream = encode(input);
    // Fatal, so a broken round trip ends the test at the first bad input instead of reporting each
    // later one.
    ASSERT_EQ(decode(stream, length), input);
    // The encoder keeps its coded form only when that is shorter than the input; otherwise it
    // sends one literal with a one-byte header up to 16 bytes and a three-byte header above. A
    // 20-byte input therefore gives at most 19 bytes or exactly 23.
    const int rawLength = length + (length <= 16 ? 1 : 3);
    EXPECT_TRUE(static_cast<int>(stream.size()) < length ||
                static_cast<int>(stream.size()) == rawLength);
  }
}

// The word-at-a-time passes split every input and write every stream exactly as the plain
// step-by-step reading, whether the passes walk together or one after the other.
TEST_P(RoundTrip, EncodesAsThePlainReading) {
  for (const Bytes& input : roundTripInputs(is24())) {
    const int length = static_cast<int>(input.size());
    SCOPED_TRACE(length);
    // The split into entries is compared before the streams, so a difference in the first pass
    // shows up as such and not only as differing stream bytes.
    EXPECT_EQ(reference::libraryFirstPass(input.data(), length, pixelSize(), build_),
              reference::firstPass(input.data(), length, pixelSize()));
    const std::string want = hex(reference::encode(input.data(), length, pixelSize()));
    EXPECT_EQ(hex(encode(input)), want);
    EXPECT_EQ(hex(codec_buffers::encodeInTwoPassesWith(*build_, input.data(), length, is24())),
              want);
  }
}

// Whole-buffer stores must leave exactly the plain decoder's bytes, also past a code that does not
// fit and in what a cut-off stream leaves untouched.
TEST_P(RoundTrip, DecodesAsThePlainReading) {
  for (const Bytes& input : roundTripInputs(is24())) {
    const int length = static_cast<int>(input.size());
    const Bytes stream = encode(input);
    const int streamLength = static_cast<int>(stream.size());
    // Nothing missing, the last byte missing, and half the stream missing. The cut-off bytes are
    // still in memory behind the given length, so a decoder that reads on and uses them gives a
    // different result.
    for (int cut : {0, 1, streamLength / 2}) {
      // An exact fit, one byte short, roughly half, and 40 bytes to spare. For a one-byte input
      // the second of these is zero.
      for (int capacity : {length, length - 1, length / 2 + 1, length + 40}) {
        SCOPED_TRACE(testing::Message() << length << " cut " << cut << " capacity " << capacity);
        // Both buffers start with the same filler and are compared whole, so a store that reaches
        // past the produced bytes and changes them fails the test even when the returned count is
        // right.
        Bytes got(capacity > 0 ? capacity : 0, 0x5A);
        Bytes want = got;
        const int n = decodeInto(stream, streamLength - cut, got, capacity);
        EXPECT_EQ(n, reference::decode(stream.data(), streamLength - cut, want.data(), capacity,
                                       pixelSize()));
        ASSERT_EQ(got, want);
      }
    }
  }
}

// Copies, fills and bitmap tails take stores sized by the code's length: every length of every
// long-form code, after a prefix that shifts the output off word alignment, leaves exactly the
// plain decoder's bytes and nothing past them.
TEST_P(RoundTrip, EveryCodeLengthDecodesAsThePlainReading) {
  for (std::uint8_t code = 0xF0; code <= 0xF5; ++code) {
    // Lengths that are not a multiple of three are meant for the 24-bit variant too: runs and
    // loads round up to whole pixels, bitmaps round down, and literals copy the bytes as they are.
    // Zero produces nothing and decoding goes on.
    for (int n = 0; n <= 300; ++n) {
      SCOPED_TRACE(testing::Message() << std::hex << int{code} << std::dec << " length " << n);
      Bytes stream = {0xE0 | 0x02, 1, 2, 3};  // a three-byte literal first
      stream.insert(stream.end(),
                    {code, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
      // Enough bytes for the longest need: n for a literal, or a three-byte colour when n is zero.
      // What the code under test does not use is read as further codes, by both decoders alike.
      for (int k = 0; k < n + 3; ++k) stream.push_back(static_cast<std::uint8_t>(k * 37 + n));
      const int length = static_cast<int>(stream.size());
      // The three prefix bytes, the n bytes of the code, and 40 more for rounding up to a whole
      // pixel and for the codes read from leftover payload.
      const int capacity = 3 + n + 40;
      Bytes got(capacity, 0x5A);
      Bytes want = got;
      const int produced = decodeInto(stream, length, got, capacity);
      EXPECT_EQ(produced,
                reference::decode(stream.data(), length, want.data(), capacity, pixelSize()));
      ASSERT_EQ(got, want);
    }
  }
}

// One byte short, the decoder stops before the last code: a prefix of the input comes back.
TEST_P(RoundTrip, StopsBeforeTheCodeThatDoesNotFit) {
  for (const Bytes& input : roundTripInputs(is24())) {
    const int length = static_cast<int>(input.size());
    SCOPED_TRACE(length);
    const Bytes partial = decode(encode(input), length - 1);
    // Must come before the comparison below, which reads as many bytes of the input as `partial`
    // holds.
    ASSERT_LT(static_cast<int>(partial.size()), length);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), input.begin()));
  }
}

// Each build runs once per variant. Test names must be unique and limited to letters, digits and
// underscores, so the variant and the build name are joined with an underscore.
INSTANTIATE_TEST_SUITE_P(Variants, RoundTrip,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::ValuesIn(vgp_builds::kAllBuilds)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "24bit_" : "8bit_") +
                                  vgp_builds::name(std::get<1>(info.param));
                         });

TEST(VgpCodec, OneShortStopsAtTheLastCode) {
  struct Case {
    Bytes input;
    // Bytes left after decoding with one byte too little room. In the first case 29 bytes are
    // allowed: the load of 10 leaves room for 19, and the next one needs 20, so it is dropped
    // whole and not shortened.
    size_t produced;
  };
  const Case cases[] = {
      {concat({Bytes(10, 0x05), Bytes(20, 0x07)}), 10},  // the second load does not fit
      {repeat(kFF00, 8), 0},                             // one bitmap: all or nothing
      {{0x61, 0x62, 0x63}, 0},                           // one raw literal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(encode(c.input, false), static_cast<int>(c.input.size()) - 1, false).size(),
              c.produced);
  }
}

TEST(VgpCodec, RefusesInputsOutsideTheLimits) {
  Bytes input(VGP::kMaxInputLength + 1, 0x42);
  Bytes out(VGP::outputCapacity(static_cast<int>(input.size())), 0xEE);
  std::vector<std::uint16_t> positions(VGP::entryCapacity(static_cast<int>(input.size())));
  Bytes kinds(positions.size());
  EXPECT_EQ(VGP::compress(input.data(), 65536, out.data(), positions.data(), kinds.data()),
            VGP::kRefused);
  // 65538 is 21846 whole pixels, so it is the size limit that refuses it and not the whole-pixel
  // rule, which the lengths 4 and 5 below test. The buffer is shorter than this, so the length has
  // to be checked before any pixel is read.
  EXPECT_EQ(VGP::compress24(input.data(), 65538, out.data(), positions.data(), kinds.data()),
            VGP::kRefused);
  EXPECT_EQ(VGP::compress(input.data(), -1, out.data(), positions.data(), kinds.data()),
            VGP::kRefused);
  EXPECT_EQ(VGP::compress24(input.data(), 4, out.data(), positions.data(), kinds.data()),
            VGP::kRefused);
  EXPECT_EQ(VGP::compressToInternalForm24(input.data(), 5, positions.data(), kinds.data()),
            VGP::kRefused);
  EXPECT_EQ(VGP::compress(nullptr, 3, out.data(), positions.data(), kinds.data()), VGP::kRefused);
  EXPECT_EQ(out[0], 0xEE);  // nothing written
  // The longest accepted input: a single colour needs one long load, which is the code, two length
  // bytes and the colour.
  EXPECT_EQ(VGP::compress(input.data(), 65535, out.data(), positions.data(), kinds.data()), 4);
}

// `produced` is what the decoder must have written before it stops; a broken stream is not
// reported as an error but simply ends the output.
struct BrokenStream {
  const char* what;
  Bytes stream;
  int capacity;
  Bytes produced;
  bool is24 = false;
};

// A code that lacks stream bytes or room is dropped whole, and what came before it stays. C8
// announces nine pixels and needs two bytes of bits, so with one it yields nothing. In the 24-bit
// variant 03 is a run of four bytes that grows to two pixels, six bytes. A literal of one byte
// also needs room for a full pixel, yet copies just that byte.
TEST(VgpCodec, DecodersStopAtCodesThatRunPastTheStreamOrTheCapacity) {
  const BrokenStream cases[] = {
      {"end code", {0xF6, 0x00}, 8, {}},
      {"end code after a run", {0x01, 0xFF, 0x00}, 8, {0xFF, 0xFF}},
      {"long form without its length", {0x00, 0xF0, 0x00}, 8, {0xFF}},
      {"load without its colour", {0x00, 0x81}, 8, {0xFF}},
      {"bitmap without all its bits", {0xC8, 0xAA}, 16, {}},
      {"literal without all its bytes", {0xE3, 0x01, 0x02, 0x03}, 8, {}},
      {"long literal without all its bytes", {0xF5, 0x00, 0x20, 0x01}, 64, {}},
      {"run larger than the capacity", {0x00, 0x43}, 3, {0xFF}},
      {"zero-length long run", {0xF1, 0x00, 0x00, 0x40}, 8, {0x00}},
      {"no capacity", {0x00}, 0, {}},
      {"bitmap bits after a load", {0xA0, 0x11, 0xC2, 0x40}, 8, {0x11, 0x11, 0xFF, 0x11}},
      {"24-bit load without all its colour", {0x00, 0x80, 0x01, 0x02}, 8, {0xFF, 0xFF, 0xFF}, true},
      {"24-bit run of a broken length fills whole pixels", {0x03}, 12, Bytes(6, 0xFF), true},
      {"24-bit run needs room for its last pixel", {0x00}, 2, {}, true},
      {"24-bit literal of a broken length copies its bytes", {0xE0, 0x41}, 3, {0x41}, true},
  };
  for (const BrokenStream& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(decode(c.stream, c.capacity, c.is24)), hex(c.produced));
  }
  std::uint8_t out[4];
  const std::uint8_t run[] = {0x03};
  // A zero or negative length and a null stream give zero bytes, although there is room for
  // output.
  EXPECT_EQ(VGP::decompress(run, 0, out, 4), 0);
  EXPECT_EQ(VGP::decompress(run, -5, out, 4), 0);
  EXPECT_EQ(VGP::decompress(nullptr, 1, out, 4), 0);
}

}  // namespace
