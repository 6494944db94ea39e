#include "vgp_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8_code_page.h"

namespace {

using ::testing::ElementsAre;

using Bytes = std::vector<uint8_t>;

// Picks the branch of encodeUTF under test: with kLatin each byte is encoded directly, with
// kMultiByte the text first goes through toUnits into a fixed array of units.
const SingleByteCodePage kLatin;
const Utf8CodePage kMultiByte;

// Runs a builder on a buffer of exactly `capacity` bytes and cuts the result to the returned
// length. A refusal returns 0 and so gives an empty vector, which fails any ElementsAre that lists
// bytes. The 0xEE fill makes a byte that was counted but not written stand out.
template <typename Build>
Bytes built(size_t capacity, Build build) {
  Bytes out(capacity, 0xEE);
  size_t n = build(out.data(), out.size());
  out.resize(n);
  return out;
}

TEST(VgpOutboundTest, FixedMessagesAndNegativeFields) {
  // Fields are big-endian 16-bit values and negatives are written as 0: -5 gives 00 00, and 300 =
  // 0x012C gives 01 2C.
  EXPECT_THAT(built(5, [](uint8_t* o, size_t c) { return buildPointerPosition(o, c, -5, 300); }),
              ElementsAre(0x0B, 0x00, 0x00, 0x01, 0x2C));
  EXPECT_THAT(built(6, [](uint8_t* o, size_t c) { return buildGatewayConfig(o, c, 1024, 768, 8); }),
              ElementsAre(0x01, 0x04, 0x00, 0x03, 0x00, 8));
  EXPECT_THAT(built(6, [](uint8_t* o, size_t c) { return buildGatewayConfig(o, c, 0, -1, 24); }),
              ElementsAre(0x01, 0, 0, 0, 0, 24));
  EXPECT_THAT(built(7, [](uint8_t* o, size_t c) { return buildActiveTask(o, c, 0x12345678); }),
              ElementsAre(0x07, 0, 0, 0x12, 0x34, 0x56, 0x78));
  // A negative window becomes four zero bytes, not the two's complement FF FF FF FE.
  EXPECT_THAT(built(7, [](uint8_t* o, size_t c) { return buildActiveTask(o, c, -2); }),
              ElementsAre(0x07, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(built(3, buildPointerHide), ElementsAre(0x0C, 0, 0));
  EXPECT_THAT(built(4, [](uint8_t* o, size_t c) { return buildPointerShow(o, c, 25); }),
              ElementsAre(0x0C, 1, 0, 25));
  // The status byte is inverted, with true written as 0 and false as 1, while buildLocalControl
  // below writes true as 1.
  EXPECT_THAT(built(2, [](uint8_t* o, size_t c) { return buildRemoteControlStatus(o, c, true); }),
              ElementsAre(0x41, 0));
  EXPECT_THAT(built(2, [](uint8_t* o, size_t c) { return buildRemoteControlStatus(o, c, false); }),
              ElementsAre(0x41, 1));
  EXPECT_THAT(built(1, buildRegainLocalControl), ElementsAre(0x43));
  EXPECT_THAT(built(2, [](uint8_t* o, size_t c) { return buildLocalControl(o, c, true); }),
              ElementsAre(0x46, 1));
}

TEST(VgpOutboundTest, BuildersRefuseBuffersOneByteShort) {
  uint8_t pixels[kVgpPointerPixelsLength] = {};
  uint8_t palette[kVgpPaletteEntries][3] = {};
  struct Case {
    const char* what;
    size_t length;
    // A plain function pointer is enough because the lambdas capture nothing, and it lets
    // buildPointerHide and buildRegainLocalControl be listed directly.
    size_t (*build)(uint8_t*, size_t);
  } cases[] = {
      {"gateway", 6, [](uint8_t* o, size_t c) { return buildGatewayConfig(o, c, 1, 1, 8); }},
      {"active", 7, [](uint8_t* o, size_t c) { return buildActiveTask(o, c, 1); }},
      {"position", 5, [](uint8_t* o, size_t c) { return buildPointerPosition(o, c, 1, 1); }},
      {"hide", 3, buildPointerHide},
      {"show", 4, [](uint8_t* o, size_t c) { return buildPointerShow(o, c, 3); }},
      {"status", 2, [](uint8_t* o, size_t c) { return buildRemoteControlStatus(o, c, true); }},
      {"regain", 1, buildRegainLocalControl},
      {"local", 2, [](uint8_t* o, size_t c) { return buildLocalControl(o, c, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.length);
    EXPECT_EQ(c.build(out.data(), c.length), c.length);
    // For "regain" this passes a capacity of 0, so even the type byte must be refused.
    EXPECT_EQ(c.build(out.data(), c.length - 1), 0u);
  }
  Bytes shape(kVgpPointerStoreLength);
  // The 4104 bytes are the 8 header bytes checked next plus 4096 bytes of pixels. Slot 24 is
  // accepted here and 25 is refused below, although buildPointerShow takes 25.
  EXPECT_EQ(buildPointerStore(shape.data(), shape.size(), 24, 5, 6, pixels), 4104u);
  EXPECT_THAT(Bytes(shape.begin(), shape.begin() + 8), ElementsAre(0x0C, 2, 0, 24, 5, 6, 32, 32));
  EXPECT_EQ(buildPointerStore(shape.data(), shape.size() - 1, 0, 0, 0, pixels), 0u);
  EXPECT_EQ(buildPointerStore(shape.data(), shape.size(), 25, 0, 0, pixels), 0u);  // not a slot
  Bytes pal(kVgpPaletteLength);
  // Marks the last entry to prove that the whole table is copied: 1 type byte + 3 * 256 = 769
  // bytes, with entry 255 starting at 1 + 765 = 766.
  palette[255][0] = 9;
  EXPECT_EQ(buildPalette(pal.data(), pal.size(), palette), 769u);
  EXPECT_EQ(pal[1 + 3 * 255], 9);
  EXPECT_EQ(buildPalette(pal.data(), pal.size() - 1, palette), 0u);
}

TEST(VgpTextTest, UnitsBecomeOneToThreeBytes) {
  struct Case {
    const CodePage* codePage;
    std::string text;
    Bytes encoded;
  } cases[] = {
      {&kLatin, "ab", {'a', 'b'}},
      {&kLatin, "\xe9", {0xC3, 0xA9}},
      {&kLatin, "\xff\x7f", {0xC3, 0xBF, 0x7F}},
      {&kLatin, "", {}},
      {&kMultiByte, "\xe6\x97\xa5", {0xE6, 0x97, 0xA5}},  // U+65E5
      {&kMultiByte, "\xc3\xa9", {0xC3, 0xA9}},
      // U+1F600 as two surrogate units, each written by itself.
      {&kMultiByte, "\xf0\x9f\x98\x80", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(findUTFSize(*c.codePage, c.text.c_str()), c.encoded.size());
    // Four spare bytes keep the capacity from limiting the result, so a length that is too long
    // shows up as well as one that is too short.
    Bytes out(c.encoded.size() + 4, 0xEE);
    size_t n = encodeUTF(*c.codePage, c.text.c_str(), out.data(), out.size());
    out.resize(n);
    EXPECT_EQ(out, c.encoded);
  }
}

TEST(VgpTextTest, MultiByteTextsStopAt255Units) {
  // The 256-unit array includes the terminating 0, which leaves 255 units of one byte each.
  std::string text(300, 'x');
  EXPECT_EQ(findUTFSize(kMultiByte, text.c_str()), 255u);
  EXPECT_EQ(findUTFSize(kLatin, text.c_str()), 300u);  // no conversion, no limit
}

TEST(VgpTextTest, OutputIsCutOnlyAtCharacterBoundaries) {
  uint8_t out[4];
  EXPECT_EQ(encodeUTF(kLatin, "a\xe9\xe9", out, 4), 3u);  // a + C3 A9; the second é would split
  EXPECT_EQ(encodeUTF(kMultiByte, "\xe6\x97\xa5", out, 2), 0u);
  EXPECT_EQ(encodeUTF(kLatin, nullptr, out, 4), 0u);
  // Measuring without output stops at the capacity too, as a title cut to its length field is.
  EXPECT_EQ(encodeUTF(kLatin, "a\xe9\xe9", nullptr, 4), 3u);
  EXPECT_EQ(encodeUTF(kMultiByte, "\xe6\x97\xa5x", nullptr, 3), 3u);
}

#ifdef _WIN32
// The real conversion: Wine runs with a single-byte Latin code page here.
TEST(VgpTextTest, SystemCodePageEncodesLatinBytes) {
  ASSERT_FALSE(systemCodePage().isMultiByte());
  EXPECT_EQ(findUTFSize(systemCodePage(), "a\xe9"), 3u);
}
#endif

TEST(VgpHostIdentifierTest, CutToSixtyFourBytesAtACharacterBoundary) {
  struct Case {
    std::string identifier;
    size_t n;
  } cases[] = {
      {"Joe", 3},
      {std::string(64, 'a'), 64},
      {std::string(70, 'a'), 64},
      {std::string(63, 'a') + "\xe9", 63},  // é needs two bytes: it is left out whole
      {std::string(62, 'a') + "\xe9", 64},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    Bytes out(80);
    // The longest result is 3 + 64 = 67 bytes, so an 80-byte buffer never does the cutting; the
    // identifier's own limit does.
    size_t length = buildHostIdentifier(out.data(), out.size(), kLatin, c.identifier.c_str());
    ASSERT_EQ(length, 3 + c.n);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(vgpGet16(&out[1]), c.n);
  }
  // "Joe" needs 3 + 3 = 6 bytes. With 5 the message is refused whole, not cut to two letters as
  // the 64-byte limit would cut it.
  uint8_t small[5];
  EXPECT_EQ(buildHostIdentifier(small, sizeof(small), kLatin, "Joe"), 0u);
}

TEST(VgpTaskListTest, TwoWindowsWithLatinTitles) {
  VgpTaskEntry entries[] = {{0x102, "ab"}, {0x0304, "\xe9"}};
  // A 3-byte header, then for each window 4 bytes of handle, 2 of title length and the title: 3 +
  // 8 + 8 = 19. The length counts encoded bytes, so the single character E9 counts as 2.
  EXPECT_EQ(taskListSize(kLatin, entries, 2), 19u);
  Bytes out(19);
  ASSERT_EQ(buildTaskList(out.data(), out.size(), kLatin, entries, 2), 19u);
  EXPECT_EQ(out, (Bytes{0x45, 0, 2,                  //
                        0, 0, 1, 2, 0, 2, 'a', 'b',  //
                        0, 0, 3, 4, 0, 2, 0xC3, 0xA9}));
  EXPECT_EQ(buildTaskList(out.data(), 18, kLatin, entries, 2), 0u);
  EXPECT_EQ(buildTaskList(out.data(), out.size(), kLatin, entries, 0), 0u);  // no empty list

  VgpTaskEntry negative[] = {{-7, "<NULL>"}};
  ASSERT_EQ(buildTaskList(out.data(), out.size(), kLatin, negative, 1), 15u);
  EXPECT_EQ(vgpGet32(&out[3]), 0u);
}

TEST(VgpScreenDataTest, EntriesInOrderWithCount) {
  Bytes out(64, 0xEE);
  VgpScreenDataBuilder builder(out.data(), out.size());
  // Asking too early does no harm: the same builder still takes entries afterwards.
  EXPECT_EQ(builder.finish(), 0u);  // never sent without entries
  ASSERT_TRUE(builder.addRegionRect(1, 2, 3, 4, VGP_SCREEN_NOT_SHARED));
  ASSERT_TRUE(builder.addRegionRect(-1, 0, 5, 5, VGP_SCREEN_OBSCURED));
  size_t room = 0;
  // Pixels are written straight into the message. The area starts after room for the 12-byte entry
  // header, and the entry counts only once commitPixelRect is given the length used.
  uint8_t* area = builder.pixelArea(&room);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(room, 64u - 3 - 9 - 9 - 12);
  area[0] = 0xAB;
  area[1] = 0xCD;
  ASSERT_TRUE(builder.commitPixelRect(10, 20, 2, 1, VGP_SCREEN_PIXELS_8, false, 2));
  // `room` is stale by now: 35 bytes are used, and after another 12-byte header only 17 remain,
  // fewer than the 31 asked for. The refusal must leave the count at 3 and the length at 35.
  EXPECT_FALSE(builder.commitPixelRect(0, 0, 1, 1, VGP_SCREEN_PIXELS_8, true, room));
  size_t length = builder.finish();
  ASSERT_EQ(length, 3u + 9 + 9 + 14);
  out.resize(length);
  EXPECT_EQ(out, (Bytes{0x02, 0,  3,                     //
                        0,    1,  0, 2,  0, 3, 0, 4, 8,  //
                        0,    0,  0, 0,  0, 5, 0, 5, 4,  //
                        0,    10, 0, 20, 0, 2, 0, 1, 16, 0, 0, 2, 0xAB, 0xCD}));
}

TEST(VgpScreenDataTest, TooSmallBuffersTakeNothing) {
  uint8_t out[11];
  VgpScreenDataBuilder tiny(out, 2);
  EXPECT_FALSE(tiny.addRegionRect(0, 0, 1, 1, VGP_SCREEN_OBSCURED));
  // Starts at 1 so that the check below proves the refusal sets it to 0.
  size_t room = 1;
  EXPECT_EQ(tiny.pixelArea(&room), nullptr);
  EXPECT_EQ(room, 0u);
  // Eleven bytes hold the 3-byte header and 8 of the 9 bytes of a region entry, one too few.
  VgpScreenDataBuilder almost(out, 11);
  EXPECT_FALSE(almost.addRegionRect(0, 0, 1, 1, VGP_SCREEN_OBSCURED));
  EXPECT_EQ(almost.finish(), 0u);
}

TEST(VgpInboundTest, RefusalClasses) {
  struct Case {
    uint8_t type;
    VgpInboundStatus status;
  } cases[] = {
      {0x00, VgpInboundStatus::kRefusedUnknown}, {0x90, VgpInboundStatus::kRefusedUnknown},
      {0x02, VgpInboundStatus::kRefusedKnown},   {0x01, VgpInboundStatus::kRefusedKnown},
      {0x85, VgpInboundStatus::kRefusedKnown},   {0x0F, VgpInboundStatus::kRefusedKnown},
      {0x04, VgpInboundStatus::kRefusedUnknown}, {0x08, VgpInboundStatus::kRefusedUnknown},
      {0x83, VgpInboundStatus::kRefusedUnknown}, {0x41, VgpInboundStatus::kRefusedUnknown},
      {0x89, VgpInboundStatus::kIgnored},        {0xFF, VgpInboundStatus::kRefusedUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // One byte is enough for these statuses, since the type is judged before the length. A type
    // the host sends is not always a known one here: 0x01 and 0x02 are, 0x41 is not.
    Bytes packet(1, c.type);
    EXPECT_EQ(parseInbound(packet.data(), packet.size()).status, c.status);
  }
  EXPECT_EQ(parseInbound(nullptr, 0).status, VgpInboundStatus::kEmpty);
}

// Each accepted type at every length from 0 to past its full size, each packet in a buffer of
// exactly its length so that a read past it is caught by the address sanitizer.
TEST(VgpInboundTest, EveryLengthOfEveryAcceptedType) {
  // The minimum for type 0x88 depends on the kind in byte 3: 8 bytes for kinds 0 and 1, 10 for
  // kind 2, and just 4 for a kind such as 7, which is still accepted.
  struct Case {
    const char* what;
    Bytes full;
    size_t minimum;
  } cases[] = {
      {"request", {0x42, 1}, 2},
      {"latency", {0x47, 9, 9, 9, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 1, 0}, 16},
      {"activate", {0x87, 9, 9, 0, 0, 0x12, 0x34}, 7},
      {"character", {0x88, 9, 9, 0, 0x40, 0x00, 9, 'A'}, 8},
      {"key", {0x88, 9, 9, 1, 0xC0, 0x00, 0, 0x0D}, 8},
      {"mouse", {0x88, 9, 9, 2, 0x90, 9, 1, 0, 0, 200}, 10},
      {"other kind", {0x88, 9, 9, 7}, 4},
  };
  for (const Case& c : cases) {
    // Lengths past the full size are padded with 0x77 and must still be accepted, so extra
    // trailing bytes are no error. The type is reported even when the packet is too short.
    for (size_t length = 1; length <= c.full.size() + 2; ++length) {
      SCOPED_TRACE(std::string(c.what) + " length " + std::to_string(length));
      Bytes packet(c.full.begin(), c.full.begin() + std::min(length, c.full.size()));
      packet.resize(length, 0x77);
      VgpInbound m = parseInbound(packet.data(), packet.size());
      EXPECT_EQ(m.type, c.full[0]);
      EXPECT_EQ(m.status,
                length < c.minimum ? VgpInboundStatus::kTooShort : VgpInboundStatus::kAccepted);
    }
  }
  // The packet is a by-value parameter that is gone when the call ends, so the fields checked
  // below must not point into it.
  auto parse = [](Bytes packet) { return parseInbound(packet.data(), packet.size()); };
  EXPECT_EQ(parse(cases[0].full).remoteControlRequest.action, 1);
  VgpInbound latency = parse(cases[1].full);
  EXPECT_EQ(latency.latency.first, 1);
  // The latency fields are signed: FF FF FF FE reads as -2.
  EXPECT_EQ(latency.latency.second, -2);
  EXPECT_EQ(latency.latency.third, 256);
  EXPECT_EQ(parse(cases[2].full).activateTask.window, 0x1234u);
  VgpInbound character = parse(cases[3].full);
  EXPECT_EQ(character.input.kind, VGP_INPUT_CHARACTER);
  EXPECT_EQ(character.input.keyState, 0x4000);
  EXPECT_EQ(character.input.character, 'A');
  VgpInbound key = parse(cases[4].full);
  EXPECT_EQ(key.input.keyState, 0xC000);
  EXPECT_EQ(key.input.virtualKey, 0x0D);
  VgpInbound mouse = parse(cases[5].full);
  EXPECT_EQ(mouse.input.mouseFlags, 0x90);
  EXPECT_EQ(mouse.input.x, 256);
  EXPECT_EQ(mouse.input.y, 200);
  EXPECT_EQ(parse(cases[6].full).input.kind, 7);
}

}  // namespace
