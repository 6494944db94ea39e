/*
 * Feeds well-formed messages to a ViewerPicture and compares the result, pixel by pixel, with the
 * host screen they were made from. Messages come from the shared stream helpers; the picture
 * changes only through feed, and its colours, pixel states and counts are then read back. Order
 * matters: a configuration must come before screen data, and a palette before 8-bit data. Several
 * tests break that order or go over a size limit to show which status comes back and that the
 * picture stays as it was.
 */
#include "viewer_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

ViewerStatus feed(ViewerPicture& picture, const Bytes& message) {
  return picture.feed(message.data(), message.size());
}

// How a viewer shows the host's 24-bit pixel: red, green, blue.
ViewerRgb shown24(const HostScreen& screen, int x, int y) {
  // The host stores blue first, so the three bytes are read backwards. The cast makes the row
  // offset a size_t calculation instead of an int one.
  const uint8_t* p = &screen.bgr[(size_t(y) * screen.width + x) * 3];
  return {p[2], p[1], p[0]};
}

// Every pixel of the picture against the host's screen.
void expectShows(const ViewerPicture& picture, const HostScreen& screen, bool is24) {
  // The sizes are checked first because the loops index the host's screen by them. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(picture.width(), screen.width);
  ASSERT_EQ(picture.height(), screen.height);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      ViewerRgb want;
      if (is24) {
        want = shown24(screen, x, y);
      } else {
        // The colour is looked up in the picture's own current palette, so the same check works
        // after a palette change. The palette's values themselves are checked separately.
        want = picture.paletteEntry(screen.indices[size_t(y) * screen.width + x]);
      }
      ASSERT_EQ(picture.pixel(x, y), want) << "at " << x << "," << y;
      // State is tested as well as colour, since a hatch could by chance have the same colour as a
      // pixel.
      ASSERT_EQ(picture.state(x, y), ViewerPixelState::kShared) << "at " << x << "," << y;
    }
  }
}

// One combination of depth, compression and message size. Variants that leave out the size get
// 203x97, whose 24-bit rows of 609 bytes are not a multiple of 4, so any row padding would show up
// as shifted pixels.
struct Variant {
  bool is24;
  bool compress;
  size_t messageSize;
  int width = 203;
  int height = 97;
};

class ViewerScreenTest : public ::testing::TestWithParam<Variant> {};

// A whole screen in bands of rows over several messages, in each codec variant and raw, and in
// the host's three message sizes.
TEST_P(ViewerScreenTest, BandsOfRowsRebuildTheScreen) {
  const Variant v = GetParam();
  const HostScreen screen(v.width, v.height);
  ViewerPicture picture;
  ASSERT_EQ(feed(picture, gateway(screen.width, screen.height, v.is24 ? 24 : 8)),
            ViewerStatus::kDrawn);
  // Without a palette, 8-bit screen data is refused with kNoPalette.
  if (!v.is24) {
    ASSERT_EQ(feed(picture, palette()), ViewerStatus::kDrawn);
  }
  const std::vector<Bytes> messages = screenInBands(screen, v.is24, v.compress, v.messageSize);
  // Guards the test itself: with a single message, nothing would be shown about joining bands.
  // Even the smallest raw case, 203 * 97 = 19691 bytes, is far more than its 2048-byte messages
  // hold.
  ASSERT_GT(messages.size(), 1u);
  for (const Bytes& m : messages) ASSERT_EQ(feed(picture, m), ViewerStatus::kDrawn);
  expectShows(picture, screen, v.is24);
  EXPECT_EQ(picture.counts().refused, 0u);
  // The counts are indexed by the message's type byte, so each band message adds one here.
  EXPECT_EQ(picture.counts().byType[VGP_SCREEN_DATA], messages.size());
}

INSTANTIATE_TEST_SUITE_P(Variants, ViewerScreenTest,
                         ::testing::Values(Variant{true, true, 2048}, Variant{true, false, 4096},
                                           Variant{false, true, 4096}, Variant{false, false, 2048},
                                           Variant{true, true, kVgpLargeBufferSize, 400, 300}),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           const Variant& v = info.param;
                           // The parts form names such as RgbCompressedIn2048 or PaletteRawIn2048.
                           // Names must be unique within the suite and may not contain
                           // punctuation, so a new variant that differs only in its screen size
                           // needs another part.
                           return std::string(v.is24 ? "Rgb" : "Palette") +
                                  (v.compress ? "Compressed" : "Raw") + "In" +
                                  std::to_string(v.messageSize);
                         });

TEST(ViewerPictureTest, PixelsGoWhereTheirRectangleSaysAndNowhereElse) {
  const HostScreen screen(40, 30);
  ViewerPicture picture;
  ASSERT_EQ(feed(picture, gateway(40, 30, 24)), ViewerStatus::kDrawn);
  ScreenDataMaker maker;
  ASSERT_TRUE(maker.pixels(5, 7, 10, 4, screen.rect(5, 7, 10, 4, true), true, true));
  // A raw single pixel in the last column and row: 39 + 1 = 40 and 29 + 1 = 30 just touch the
  // edges, which must still count as inside.
  ASSERT_TRUE(maker.pixels(39, 29, 1, 1, screen.rect(39, 29, 1, 1, true), true, false));
  ASSERT_EQ(feed(picture, maker.finish()), ViewerStatus::kDrawn);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // The first rectangle covers x 5 to 14 and y 7 to 10; its right and bottom edges, 15 and 11,
      // are exclusive.
      const bool inside = (x >= 5 && x < 15 && y >= 7 && y < 11) || (x == 39 && y == 29);
      if (inside) {
        ASSERT_EQ(picture.pixel(x, y), shown24(screen, x, y));
        ASSERT_EQ(picture.state(x, y), ViewerPixelState::kShared);
      } else {
        // Pixels never sent show the not-shared hatch, whose colour depends on the position, so x
        // and y are passed on.
        ASSERT_EQ(picture.pixel(x, y), viewerHatchColour(ViewerPixelState::kNotShared, x, y));
        ASSERT_EQ(picture.state(x, y), ViewerPixelState::kNotShared);
      }
    }
  }
  EXPECT_EQ(picture.counts().pixelRects, 2u);
}

TEST(ViewerPictureTest, DataDecodedBeyondWhatIsKeptIsDecodedAgainWhenDrawn) {
  const HostScreen screen(16, 48);
  // The first rectangle's 768 decoded bytes are kept, the next two are decoded again.
  ViewerPicture picture(ViewerLimits{64, 64, 1000});
  ASSERT_EQ(feed(picture, gateway(16, 48, 24)), ViewerStatus::kDrawn);
  ScreenDataMaker maker;
  for (int top : {0, 16, 32}) {
    ASSERT_TRUE(maker.pixels(0, top, 16, 16, screen.rect(0, top, 16, 16, true), true, true));
  }
  ASSERT_EQ(feed(picture, maker.finish()), ViewerStatus::kDrawn);
  // The limit affects only how the work is done. All three rectangles must look as if everything
  // had been kept.
  expectShows(picture, screen, true);
}

TEST(ViewerPictureTest, ObscuredAndNotSharedAreasAreHatchedAndClippedToTheScreen) {
  const HostScreen screen(32, 32);
  ViewerPicture picture;
  ASSERT_EQ(feed(picture, gateway(32, 32, 24)), ViewerStatus::kDrawn);
  std::vector<Bytes> whole = screenInBands(screen, true, true, kVgpLargeBufferSize);
  for (const Bytes& m : whole) ASSERT_EQ(feed(picture, m), ViewerStatus::kDrawn);

  // A shared window partly off the screen is obscured there too: the area reaches past the edge.
  ScreenDataMaker maker;
  ASSERT_TRUE(maker.area(0, 0, 8, 32, VGP_SCREEN_NOT_SHARED));
  // The right edge is 20 + 65535 = 65555, which does not fit in 16 bits. Clipping has to work with
  // wider numbers, or the area would wrap round and cover the wrong pixels.
  ASSERT_TRUE(maker.area(20, 10, 65535, 65535, VGP_SCREEN_OBSCURED));
  ASSERT_TRUE(maker.area(100, 100, 5, 5, VGP_SCREEN_OBSCURED));  // wholly off the screen
  ASSERT_EQ(feed(picture, maker.finish()), ViewerStatus::kDrawn);
  // The area wholly off the screen is counted too, though it draws nothing.
  EXPECT_EQ(picture.counts().obscuredRects, 2u);
  EXPECT_EQ(picture.counts().notSharedRects, 1u);

  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      ViewerPixelState want = ViewerPixelState::kShared;
      // The two areas do not overlap, x below 8 against x from 20, so the order of these tests
      // does not matter.
      if (x < 8) want = ViewerPixelState::kNotShared;
      if (x >= 20 && y >= 10) want = ViewerPixelState::kObscured;
      ASSERT_EQ(picture.state(x, y), want) << x << "," << y;
      if (want != ViewerPixelState::kShared) {
        ASSERT_EQ(picture.pixel(x, y), viewerHatchColour(want, x, y));
      }
    }
  }
  // The two hatches differ, so a picture shows which is which.
  EXPECT_NE(viewerHatchColour(ViewerPixelState::kObscured, 1, 1),
            viewerHatchColour(ViewerPixelState::kNotShared, 1, 1));
  EXPECT_NE(viewerHatchColour(ViewerPixelState::kObscured, 2, 0),
            viewerHatchColour(ViewerPixelState::kNotShared, 2, 0));

  // Uncovered again: the host sends the pixels, which replace the hatch.
  ScreenDataMaker again;
  // 12x22 at (20, 10) is exactly what clipping left of the obscured area on a 32x32 screen. With
  // the 8 columns on the left, every hatched pixel is replaced.
  ASSERT_TRUE(again.pixels(20, 10, 12, 22, screen.rect(20, 10, 12, 22, true), true, true));
  ASSERT_TRUE(again.pixels(0, 0, 8, 32, screen.rect(0, 0, 8, 32, true), true, true));
  ASSERT_EQ(feed(picture, again.finish()), ViewerStatus::kDrawn);
  expectShows(picture, screen, true);
}

TEST(ViewerPictureTest, PaletteComesBeforeItsDataAndStaysAcrossConfigurations) {
  const HostScreen screen(16, 8);
  ViewerPicture picture;
  ASSERT_EQ(feed(picture, gateway(16, 8, 8)), ViewerStatus::kDrawn);
  ScreenDataMaker maker;
  ASSERT_TRUE(maker.pixels(0, 0, 16, 8, screen.rect(0, 0, 16, 8, false), false, true));
  const Bytes data = maker.finish();
  // The refused message leaves its pixels not shared. The same bytes are fed again once the
  // palette is there.
  EXPECT_EQ(feed(picture, data), ViewerStatus::kNoPalette);
  EXPECT_EQ(picture.state(0, 0), ViewerPixelState::kNotShared);

  ASSERT_EQ(feed(picture, palette()), ViewerStatus::kDrawn);
  // The test palette's entry i is red i, green 255 - i and blue i ^ 0x5A, so entry 200 has green
  // 55.
  EXPECT_EQ(picture.paletteEntry(200), (ViewerRgb{200, 55, 200 ^ 0x5A}));
  ASSERT_EQ(feed(picture, data), ViewerStatus::kDrawn);
  expectShows(picture, screen, false);

  // A new palette, then the data again, now shown in the new colours.
  Bytes reversed = palette();
  // The type byte stays in front and all colour bytes are reversed, which turns round both the
  // order of the entries and the bytes within each one. Entry 0, (0, 255, 0x5A), thus becomes
  // entry 255 as (0x5A, 255, 0).
  std::reverse(reversed.begin() + 1, reversed.end());
  ASSERT_EQ(feed(picture, reversed), ViewerStatus::kDrawn);
  EXPECT_EQ(picture.paletteEntry(255), (ViewerRgb{0 ^ 0x5A, 255, 0}));
  ASSERT_EQ(feed(picture, data), ViewerStatus::kDrawn);
  expectShows(picture, screen, false);

  // Stopped and started again with the same screen: the host need not send the palette again.
  ASSERT_EQ(feed(picture, gateway(0, 0, 8)), ViewerStatus::kDrawn);
  // A 0x0 configuration drops the picture but not the palette, which is why the data further down
  // draws without a new one.
  EXPECT_FALSE(picture.hasPicture());
  EXPECT_EQ(feed(picture, data), ViewerStatus::kNoPicture);
  ASSERT_EQ(feed(picture, gateway(16, 8, 8)), ViewerStatus::kDrawn);
  EXPECT_EQ(picture.state(3, 3), ViewerPixelState::kNotShared);  // a new picture
  ASSERT_EQ(feed(picture, data), ViewerStatus::kDrawn);
  expectShows(picture, screen, false);
}

TEST(ViewerPictureTest, ConfigurationsSizeThePictureWithinItsLimit) {
  ViewerPicture picture(ViewerLimits{64, 48});
  EXPECT_FALSE(picture.hasPicture());
  EXPECT_EQ(picture.bitsPerPixel(), 0);
  EXPECT_EQ(feed(picture, gateway(65, 10, 24)), ViewerStatus::kTooLarge);
  // Each side is checked against its own limit: 10 columns fit in 64, but 49 rows do not fit in
  // 48.
  EXPECT_EQ(feed(picture, gateway(10, 49, 24)), ViewerStatus::kTooLarge);
  EXPECT_EQ(feed(picture, gateway(65535, 65535, 24)), ViewerStatus::kTooLarge);
  EXPECT_EQ(feed(picture, gateway(10, 10, 16)), ViewerStatus::kBadDepth);
  // The depth is checked even when the size says that hosting stops.
  EXPECT_EQ(feed(picture, gateway(0, 0, 32)), ViewerStatus::kBadDepth);
  EXPECT_FALSE(picture.hasPicture());
  ASSERT_EQ(feed(picture, gateway(64, 48, 24)), ViewerStatus::kDrawn);
  EXPECT_EQ(picture.rgb().size(), 64u * 48 * 3);

  // A new size keeps what both sizes show; the rest is not shared.
  const HostScreen screen(64, 48);
  for (const Bytes& m : screenInBands(screen, true, true, 4096)) {
    ASSERT_EQ(feed(picture, m), ViewerStatus::kDrawn);
  }
  ASSERT_EQ(feed(picture, gateway(70, 20, 24)), ViewerStatus::kTooLarge);
  EXPECT_EQ(picture.width(), 64);  // a refused configuration changes nothing
  // 30 columns fit, 60 rows do not; one side over its limit is enough for a refusal.
  ASSERT_EQ(feed(picture, gateway(30, 60, 24)), ViewerStatus::kTooLarge);
  ASSERT_EQ(feed(picture, gateway(30, 40, 24)), ViewerStatus::kDrawn);
  // Shrinking to 30x40 first throws away the columns from 30 and the rows from 40. Growing to
  // 40x45 does not bring them back, although the host's screen had pixels there.
  ASSERT_EQ(feed(picture, gateway(40, 45, 24)), ViewerStatus::kDrawn);
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (x < 30 && y < 40) {
        ASSERT_EQ(picture.pixel(x, y), shown24(screen, x, y));
      } else {
        ASSERT_EQ(picture.state(x, y), ViewerPixelState::kNotShared);
      }
    }
  }
  // Only one side 0 stops hosting too; the depth is kept.
  ASSERT_EQ(feed(picture, gateway(40, 0, 8)), ViewerStatus::kDrawn);
  EXPECT_FALSE(picture.hasPicture());
  EXPECT_EQ(picture.bitsPerPixel(), 8);
  EXPECT_TRUE(picture.rgb().empty());
  // With no picture, even (0, 0) is outside, and the answer is a default colour instead of a read
  // from the empty buffer.
  EXPECT_EQ(picture.pixel(0, 0), ViewerRgb{});
}

TEST(ViewerPictureTest, LimitsAreClampedToWhatTheDecodersCanCount) {
  // A limit of 0 is raised to 1, so 1x2 is drawn and 2x1 is not. The other limit, 1 << 30, is
  // lowered to kViewerLargestSide, so one row more is refused.
  ViewerPicture picture(ViewerLimits{0, 1 << 30});
  EXPECT_EQ(feed(picture, gateway(2, 1, 24)), ViewerStatus::kTooLarge);
  EXPECT_EQ(feed(picture, gateway(1, kViewerLargestSide + 1, 24)), ViewerStatus::kTooLarge);
  EXPECT_EQ(feed(picture, gateway(1, 2, 24)), ViewerStatus::kDrawn);
}

TEST(ViewerPictureTest, MessagesViewersDoNotDrawAreCheckedAndCounted) {
  // No configuration is sent in this test: these messages are accepted without a screen.
  ViewerPicture picture;
  const SingleByteCodePage latin;
  uint8_t buffer[kVgpPointerStoreLength];
  uint8_t shape[kVgpPointerPixelsLength] = {};
  VgpTaskEntry tasks[] = {{0x1234, "ab"}, {0x99, "\xE9"}};
  size_t i = 0;
  // The builders share one buffer and return the length written. The argument is evaluated before
  // the lambda runs, so the buffer already holds the message when it is fed; a length of 0 stops
  // that check before anything is fed.
  auto check = [&](size_t n) {
    SCOPED_TRACE(i++);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(picture.feed(buffer, n), ViewerStatus::kIgnored);
  };
  check(buildActiveTask(buffer, sizeof(buffer), 7));
  check(buildPointerPosition(buffer, sizeof(buffer), 3, 4));
  check(buildPointerHide(buffer, sizeof(buffer)));
  check(buildPointerShow(buffer, sizeof(buffer), kVgpNoSharedPointer));
  check(buildPointerStore(buffer, sizeof(buffer), 24, 1, 2, shape));
  check(buildRemoteControlStatus(buffer, sizeof(buffer), true));
  check(buildRegainLocalControl(buffer, sizeof(buffer)));
  check(buildLocalControl(buffer, sizeof(buffer), true));
  check(buildHostIdentifier(buffer, sizeof(buffer), latin, "host \xE9"));
  check(buildTaskList(buffer, sizeof(buffer), latin, tasks, 2));
  EXPECT_EQ(picture.counts().ignored, 10u);
  // Hide, show and store are three forms of one message type and share its count. The pointer
  // position has a type of its own.
  EXPECT_EQ(picture.counts().byType[VGP_POINTER_SHAPE], 3u);
  EXPECT_EQ(picture.counts().byType[VGP_TASK_LIST], 1u);
  EXPECT_FALSE(picture.hasPicture());
}

}  // namespace
