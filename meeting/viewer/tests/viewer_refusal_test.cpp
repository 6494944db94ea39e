// Hostile and broken messages: each is refused with its reason and leaves the picture, its
// states and its palette exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "viewer_picture.h"
#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

// Screen-data bytes written field by field, so that any field can be wrong.
struct RawScreenData {
  // Type byte, then a 16-bit rectangle count that starts at 0. Adding rectangles does not update
  // it, so every case states its count, right or wrong.
  Bytes m{VGP_SCREEN_DATA, 0, 0};
  RawScreenData& count(uint16_t n) {
    vgpPut16(&m[1], n);
    return *this;
  }
  RawScreenData& area(uint16_t l, uint16_t t, uint16_t w, uint16_t h, uint8_t kind) {
    // The position is kept as an index because resize may move the bytes and leave a pointer
    // dangling.
    const size_t at = m.size();
    m.resize(at + kVgpRectLength);
    vgpPut16(&m[at], l);
    vgpPut16(&m[at + 2], t);
    vgpPut16(&m[at + 4], w);
    vgpPut16(&m[at + 6], h);
    // A rectangle is 9 bytes: four 16-bit fields and then the kind.
    m[at + 8] = kind;
    return *this;
  }
  // Adds a rectangle followed by a compressed flag, a 16-bit data length and the data. lengthDelta
  // makes only the stated length wrong: with 96 data bytes and a delta of 1, the message claims 97
  // but still carries 96.
  RawScreenData& pixels(uint16_t l, uint16_t t, uint16_t w, uint16_t h, uint8_t kind, uint8_t flag,
                        const Bytes& data, int lengthDelta = 0) {
    area(l, t, w, h, kind);
    // Taken after area() has grown the message, so it points just behind the 9 rectangle bytes.
    const size_t at = m.size();
    m.resize(at + 3 + data.size());
    m[at] = flag;
    vgpPut16(&m[at + 1], uint16_t(int(data.size()) + lengthDelta));
    std::copy(data.begin(), data.end(), m.begin() + ptrdiff_t(at) + 3);
    return *this;
  }
  Bytes done() const { return m; }
};

// Takes ints and narrows them here, so the cases can mix hex values and characters without casts.
Bytes bytes(std::initializer_list<int> list) {
  Bytes out;
  for (int v : list) out.push_back(uint8_t(v));
  return out;
}

// A message of the given length with nothing but its type set. The length must be at least 1,
// since the first byte is written without a check.
Bytes repeated(uint8_t type, size_t length) {
  Bytes m(length, 0);
  m[0] = type;
  return m;
}

Bytes compressed24(const Bytes& raw) {
  ScreenDataMaker maker;
  // The pixels are packed as a column one pixel wide, which suits any whole number of them: 192
  // bytes become 64 rows. The result is then used as data for rectangles of another shape.
  maker.pixels(0, 0, 1, int(raw.size() / 3), raw, true, true);
  const Bytes m = maker.finish();
  // 15 is the 3-byte header, the 9-byte rectangle and 3 bytes of flag and length.
  return Bytes(m.begin() + 15, m.end());  // the stream after the header and the entry's 12 bytes
}

// The text in what names the case in a failure message, and want is the exact reason expected, not
// just any refusal.
struct Case {
  const char* what;
  Bytes message;
  ViewerStatus want;
};

TEST(ViewerRefusalTest, EachBrokenMessageIsRefusedAndChangesNothing) {
  const HostScreen screen(32, 16);
  const Bytes row = screen.rect(0, 3, 32, 1, true);  // one row, 96 bytes
  const Bytes noisyRows = screen.rect(0, 12, 32, 2, true);
  const Bytes twoRows = compressed24(noisyRows);
  // One pixel less than two rows: 189 bytes instead of 192. The stream itself is well formed but
  // decodes to too little for a 32x2 rectangle.
  const Bytes pixelShort = compressed24(Bytes(noisyRows.begin(), noisyRows.end() - 3));
  // Sized from the constant less one, with a valid type and kind, so the length is the only thing
  // wrong.
  Bytes pointerStore(kVgpPointerStoreLength - 1, 0);
  pointerStore[0] = VGP_POINTER_SHAPE;
  pointerStore[1] = VGP_POINTER_STORE;

  // Each message is meant to break one rule, so that the status shows which check refused it. The
  // edge cases miss by the least possible on the 32x16 screen: 1 + 32 = 33 columns, 16 + 1 = 17
  // rows. The last two put good rectangles before the bad one, so a picture that drew while still
  // checking would be left half changed.
  const Case cases[] = {
      {"empty", {}, ViewerStatus::kEmpty},
      {"longer than a large buffer", repeated(VGP_SCREEN_DATA, kVgpLargeBufferSize + 1),
       ViewerStatus::kTooLong},
      {"type 0", bytes({0x00, 1, 2}), ViewerStatus::kUnknownType},
      {"type 0x90", bytes({0x90}), ViewerStatus::kUnknownType},
      {"type 5", bytes({0x05, 0, 0}), ViewerStatus::kUnknownType},
      {"remote control request", bytes({0x42, 0}), ViewerStatus::kNotForViewers},
      {"input", repeated(VGP_INPUT, 10), ViewerStatus::kNotForViewers},
      {"ignored", bytes({0x89}), ViewerStatus::kNotForViewers},
      {"gateway short", bytes({0x01, 0, 8, 0, 8}), ViewerStatus::kBadLength},
      {"gateway long", bytes({0x01, 0, 8, 0, 8, 24, 0}), ViewerStatus::kBadLength},
      {"palette short", repeated(VGP_PALETTE, kVgpPaletteLength - 1), ViewerStatus::kBadLength},
      {"palette long", repeated(VGP_PALETTE, kVgpPaletteLength + 1), ViewerStatus::kBadLength},
      {"active task short", repeated(VGP_ACTIVE_TASK, 6), ViewerStatus::kBadLength},
      {"pointer position long", repeated(VGP_POINTER_POSITION, 6), ViewerStatus::kBadLength},
      {"pointer kind 3", bytes({0x0C, 3, 0}), ViewerStatus::kBadField},
      {"pointer shown from id 26", bytes({0x0C, 1, 0, 26}), ViewerStatus::kBadField},
      {"pointer stored in id 25", [] {
         // The message has its full length, so the refusal has to come from the id and not from
         // the length check.
         Bytes m(kVgpPointerStoreLength, 0);
         m[0] = VGP_POINTER_SHAPE;
         m[1] = VGP_POINTER_STORE;
         m[3] = 25;
         return m;
       }(), ViewerStatus::kBadField},
      {"pointer shape one byte short", pointerStore, ViewerStatus::kBadLength},
      {"pointer hide with an id", bytes({0x0C, 0, 0, 0}), ViewerStatus::kBadLength},
      {"remote control status 2", bytes({0x41, 2}), ViewerStatus::kBadField},
      {"regain with a byte", bytes({0x43, 0}), ViewerStatus::kBadLength},
      {"host identifier of 65", [] {
         // The stated length of 65 matches the bytes present. Only the limit on the name is
         // broken, which gives kBadField instead of kBadLength.
         Bytes m(3 + 65, 'a');
         m[0] = VGP_HOST_IDENTIFIER;
         vgpPut16(&m[1], 65);
         return m;
       }(), ViewerStatus::kBadField},
      {"host identifier past the end", bytes({0x44, 0, 3, 'a', 'b'}), ViewerStatus::kBadLength},
      {"empty task list", bytes({0x45, 0, 0}), ViewerStatus::kBadField},
      {"task title past the end", bytes({0x45, 0, 1, 0, 0, 0, 1, 0, 5, 'a'}),
       ViewerStatus::kBadLength},
      {"task list with a byte more", bytes({0x45, 0, 1, 0, 0, 0, 1, 0, 1, 'a', 0}),
       ViewerStatus::kBadLength},
      {"screen data of 2 bytes", bytes({0x02, 0}), ViewerStatus::kBadLength},
      {"no rectangles", RawScreenData().count(0).done(), ViewerStatus::kNoEntries},
      {"count above the rectangles",
       RawScreenData().count(2).area(0, 0, 1, 1, VGP_SCREEN_OBSCURED).done(),
       ViewerStatus::kTruncatedEntry},
      {"count 65535 in a short message",
       RawScreenData().count(65535).area(0, 0, 1, 1, VGP_SCREEN_OBSCURED).done(),
       ViewerStatus::kTruncatedEntry},
      {"pixel header cut", [] {
         // Two of the three bytes of flag and length are present, so reading the length would go
         // one byte past the end.
         Bytes m = RawScreenData().count(1).area(0, 0, 1, 1, VGP_SCREEN_PIXELS_24).done();
         m.push_back(0);
         m.push_back(0);
         return m;
       }(), ViewerStatus::kTruncatedEntry},
      {"data length past the end",
       RawScreenData().count(1).pixels(0, 3, 32, 1, VGP_SCREEN_PIXELS_24, 0, row, 1).done(),
       ViewerStatus::kTruncatedEntry},
      {"a byte after the rectangles", [] {
         // The count is right and its one rectangle is complete; the extra byte belongs to
         // nothing.
         Bytes m = RawScreenData().count(1).area(0, 0, 1, 1, VGP_SCREEN_OBSCURED).done();
         m.push_back(0);
         return m;
       }(), ViewerStatus::kTrailingBytes},
      {"kind 3", RawScreenData().count(1).area(0, 0, 1, 1, 3).done(), ViewerStatus::kBadKind},
      {"kind 64", RawScreenData().count(1).area(0, 0, 1, 1, 64).done(), ViewerStatus::kBadKind},
      {"compressed flag 2",
       RawScreenData().count(1).pixels(0, 3, 32, 1, VGP_SCREEN_PIXELS_24, 2, row).done(),
       ViewerStatus::kBadCompressedFlag},
      {"palette data on a 24-bit screen",
       RawScreenData().count(1).pixels(0, 0, 2, 1, VGP_SCREEN_PIXELS_8, 0, Bytes(2)).done(),
       ViewerStatus::kWrongDepth},
      {"one column past the right edge",
       RawScreenData().count(1).pixels(1, 3, 32, 1, VGP_SCREEN_PIXELS_24, 0, row).done(),
       ViewerStatus::kOutsidePicture},
      {"one row past the bottom",
       RawScreenData().count(1).pixels(0, 16, 32, 1, VGP_SCREEN_PIXELS_24, 0, row).done(),
       ViewerStatus::kOutsidePicture},
      {"the widest rectangle the wire can carry",
       RawScreenData().count(1).pixels(65535, 65535, 65535, 65535, VGP_SCREEN_PIXELS_24, 1,
                                       Bytes{0xF0, 0xFF, 0xFF}).done(),
       ViewerStatus::kOutsidePicture},
      {"raw data a byte short",
       RawScreenData().count(1).pixels(0, 3, 32, 1, VGP_SCREEN_PIXELS_24, 0,
                                       Bytes(row.begin(), row.end() - 1)).done(),
       ViewerStatus::kBadDataLength},
      {"raw data a byte long", [&] {
         // Stated and real length agree at 97, but a raw 32x1 rectangle needs exactly 32 * 3 = 96.
         Bytes longer = row;
         longer.push_back(0);
         return RawScreenData().count(1).pixels(0, 3, 32, 1, VGP_SCREEN_PIXELS_24, 0, longer)
             .done();
       }(), ViewerStatus::kBadDataLength},
      {"compressed data a pixel short",
       RawScreenData().count(1).pixels(0, 12, 32, 2, VGP_SCREEN_PIXELS_24, 1, pixelShort)
           .done(),
       ViewerStatus::kShortData},
      {"no compressed data",
       RawScreenData().count(1).pixels(0, 0, 1, 1, VGP_SCREEN_PIXELS_24, 1, {}).done(),
       ViewerStatus::kShortData},
      {"compressed data that ends at once",
       RawScreenData().count(1).pixels(0, 0, 1, 1, VGP_SCREEN_PIXELS_24, 1, {0xF6, 1, 2, 3})
           .done(),
       ViewerStatus::kShortData},
      {"a long run cut in its length",
       RawScreenData().count(1).pixels(0, 0, 4, 4, VGP_SCREEN_PIXELS_24, 1, {0xF0, 0}).done(),
       ViewerStatus::kShortData},
      {"a sound rectangle, then one past the edge",
       RawScreenData().count(3)
           .area(0, 0, 32, 16, VGP_SCREEN_OBSCURED)
           .pixels(0, 12, 32, 2, VGP_SCREEN_PIXELS_24, 1, twoRows)
           .pixels(0, 15, 32, 2, VGP_SCREEN_PIXELS_24, 1, twoRows)
           .done(),
       ViewerStatus::kOutsidePicture},
      {"sound rectangles, then compressed data a pixel short",
       RawScreenData().count(3)
           .area(0, 0, 32, 16, VGP_SCREEN_NOT_SHARED)
           .pixels(0, 12, 32, 2, VGP_SCREEN_PIXELS_24, 1, twoRows)
           .pixels(0, 12, 32, 2, VGP_SCREEN_PIXELS_24, 1, pixelShort)
           .done(),
       ViewerStatus::kShortData},
  };

  ViewerPicture picture;
  // The geometry that the cases count on: 32 columns, 16 rows, 24 bits. The temporary message
  // lives until the end of the statement, long enough for feed.
  ASSERT_EQ(picture.feed(gateway(32, 16, 24).data(), 6), ViewerStatus::kDrawn);
  // A 24-bit screen does not need a palette. It is sent so that a broken palette message would
  // have something to damage.
  ASSERT_EQ(picture.feed(palette().data(), kVgpPaletteLength), ViewerStatus::kDrawn);
  for (const Bytes& m : screenInBands(screen, true, true, 2048)) {
    ASSERT_EQ(picture.feed(m.data(), m.size()), ViewerStatus::kDrawn);
  }
  {
    ScreenDataMaker obscured;
    // Covers x and y from 4 to 8, so the picture holds hatched as well as shared pixels before the
    // cases start.
    obscured.area(4, 4, 5, 5, VGP_SCREEN_OBSCURED);
    const Bytes m = obscured.finish();
    ASSERT_EQ(picture.feed(m.data(), m.size()), ViewerStatus::kDrawn);
  }
  // A copy, not a reference: a reference would follow the picture and the comparison below could
  // not fail.
  const Bytes rgbBefore = picture.rgb();
  uint64_t refused = picture.counts().refused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewerStatus status = picture.feed(c.message.data(), c.message.size());
    EXPECT_EQ(status, c.want) << viewerStatusText(status);
    ++refused;
    // Each refusal adds exactly one, whichever check made it, and the empty message counts as
    // well.
    EXPECT_EQ(picture.counts().refused, refused);
    // The strongest check for the cases with several rectangles. In the first of them the screen
    // would be obscured and rows 12 and 13 then redrawn, which leaves both states tested below as
    // they were; only the colours would give it away.
    EXPECT_EQ(picture.rgb(), rgbBefore);
    EXPECT_EQ(picture.state(5, 5), ViewerPixelState::kObscured);
    EXPECT_EQ(picture.state(20, 12), ViewerPixelState::kShared);
    EXPECT_EQ(picture.width(), 32);
    EXPECT_EQ(picture.bitsPerPixel(), 24);
    // Entry 7 is red 7, green 255 - 7 = 248. The short and long palette messages are all zeros
    // after the type, so even a partial copy would turn this entry black.
    EXPECT_EQ(picture.paletteEntry(7), (ViewerRgb{7, 248, 7 ^ 0x5A}));
  }
  // And the sound parts of the last two cases do draw when sent alone.
  const Bytes sound =
      RawScreenData().count(1).pixels(0, 12, 32, 2, VGP_SCREEN_PIXELS_24, 1, twoRows).done();
  // Shows that the two-row data was not the cause of those refusals: the same rectangle is
  // accepted once the bad one is gone.
  EXPECT_EQ(picture.feed(sound.data(), sound.size()), ViewerStatus::kDrawn);
}

TEST(ViewerRefusalTest, ScreenDataBeforeAnyConfigurationIsRefused) {
  ViewerPicture picture;
  const Bytes m = RawScreenData().count(1).area(0, 0, 1, 1, VGP_SCREEN_OBSCURED).done();
  // The message is well formed, so the missing configuration is the only reason left to refuse it.
  EXPECT_EQ(picture.feed(m.data(), m.size()), ViewerStatus::kNoPicture);
  // A null pointer with length 0 is reported as empty, and it is counted like any other refusal,
  // which makes two.
  EXPECT_EQ(picture.feed(nullptr, 0), ViewerStatus::kEmpty);
  EXPECT_EQ(picture.counts().refused, 2u);
  EXPECT_STREQ(viewerStatusText(ViewerStatus::kNoPicture), "screen data with no screen configured");
}

}  // namespace
