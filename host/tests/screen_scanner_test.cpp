// The change scanner against the real screen: an engine linked in supplies the screen
// configuration; windows of this thread are drawn into through their device contexts, which
// reaches the screen at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "coordinator/hosting_coordinator.h"
#include "linked_exports.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "screen/hosted_region_scanner.h"
#include "test_windows.h"
#include "win/handles.h"

namespace {

// Gap settings for the scanners a test builds; removed again afterwards.
struct GapSettings {
  GapSettings(int minimumPower, int maximumPower) {
    COM_WriteRegistryInt32(HRS_REG_SECTION, HRS_REG_MIN_SCAN_ENTRY, -1, minimumPower);
    COM_WriteRegistryInt32(HRS_REG_SECTION, HRS_REG_MAX_SCAN_ENTRY, -1, maximumPower);
  }
  ~GapSettings() {
    COM_DeleteEntry(HRS_REG_SECTION, HRS_REG_MIN_SCAN_ENTRY);
    COM_DeleteEntry(HRS_REG_SECTION, HRS_REG_MAX_SCAN_ENTRY);
  }
};

class ScannerScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostDriver(linkedExports()).launch();
    pullOnce();
    ASSERT_NE(pHC, nullptr);
    WindowOptions options;
    options.title = "scanned";
    options.style = WS_POPUP | WS_VISIBLE;
    options.rect = kArea;
    window_ = createTestWindow(options);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pumpFor(300);  // the window reaches the X display only once its messages are handled
    fill(kArea, RGB(255, 255, 255));
  }
  void TearDown() override {
    DestroyWindow(window_);
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
  }
  // Paints a screen rectangle of the window.
  void fill(const RECT& screenRect, COLORREF colour) {
    {
      win::ScopedGetDC dc(window_);
      RECT r = screenRect;
      OffsetRect(&r, -kArea.left, -kArea.top);
      win::ScopedBrush brush(CreateSolidBrush(colour));
      FillRect(dc.get(), &r, brush.get());
      GdiFlush();
    }
    // Released: the drawing has reached the X display; let it settle there on a loaded machine.
    pumpFor(50);
  }
  // Brings the scanner's screen copy up to date over the whole area.
  void sync(HostedRegionScanner& scanner) {
    std::vector<uint8_t> buffer(static_cast<size_t>(4) * (kArea.right - kArea.left) *
                                (kArea.bottom - kArea.top));
    DibFormat format;
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biPlanes = 1;
    format.header.biBitCount = 24;
    format.header.biCompression = BI_RGB;
    ASSERT_TRUE(scanner.grabDIBToSend(XRect(kArea.left, kArea.top, kArea.right, kArea.bottom),
                                      format, buffer.data()));
  }
  static int rectCount(Region& region) {
    int n = 0;
    XRect r;
    if (region.fetchRectFirst(&r)) {
      do ++n;
      while (region.fetchRectNext(&r));
      region.fetchRectEnd();
    }
    return n;
  }

  static constexpr RECT kArea = {0, 0, 240, 160};
  HWND window_ = nullptr;
};

TEST_F(ScannerScreenTest, NothingIsReportedAfterTheSendGrab) {
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  Region area(kArea.left, kArea.top, kArea.right, kArea.bottom);
  int w = 0, h = 0, bits = 0, mode = 0;
  pHC->retrieveScreenConfig(&w, &h, &bits, &mode);
  EXPECT_TRUE(scanner.constructUpdatedRegion(&area))
      << "the copy starts empty; screen " << w << "x" << h << "x" << bits << " gap "
      << scanner.scanlineGap() << " start " << scanner.startScanline();
  sync(scanner);
  for (int pass = 0; pass < 40; ++pass) {
    ASSERT_FALSE(scanner.constructUpdatedRegion(&area)) << pass;
  }
}

TEST_F(ScannerScreenTest, GapHalvesWhileChangesComeAndDoublesWhenQuiet) {
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  Region area(kArea.left, kArea.top, kArea.right, kArea.bottom);
  sync(scanner);
  EXPECT_EQ(scanner.currentGap(), 32);
  // A full-height change is met on every pass whatever its start line.
  std::vector<int> busy;
  for (int pass = 0; pass < 5; ++pass) {
    fill({100, 0, 101, 160}, pass % 2 ? RGB(0, 0, 0) : RGB(255, 0, 0));
    EXPECT_TRUE(scanner.constructUpdatedRegion(&area));
    busy.push_back(scanner.currentGap());
  }
  EXPECT_EQ(busy, (std::vector<int>{16, 8, 4, 4, 4}));
  sync(scanner);
  std::vector<int> quiet;
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_FALSE(scanner.constructUpdatedRegion(&area));
    quiet.push_back(scanner.currentGap());
  }
  EXPECT_EQ(quiet, (std::vector<int>{8, 16, 32, 32, 32}));
}

TEST_F(ScannerScreenTest, ShortRegionsUseASmallerGap) {
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  sync(scanner);  // a quiet screen keeps the gap at its maximum
  struct Case {
    int height, gap;
  } cases[] = {{3, 2}, {1, 1}, {2, 2}, {7, 4}, {100, 32}};
  for (const Case& c : cases) {
    Region area(10, 10, 50, 10 + c.height);
    scanner.constructUpdatedRegion(&area);
    EXPECT_EQ(scanner.scanlineGap(), c.gap) << c.height;
  }
}

// Gap held at 8: a one-pixel change on line 5 is met only by the pass whose start line is 5.
TEST_F(ScannerScreenTest, OnePixelChangeFoundInTheOnePassSamplingItsLine) {
  GapSettings settings(3, 3);
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  Region area(kArea.left, kArea.top, kArea.right, kArea.bottom);
  sync(scanner);
  fill({37, 5, 38, 6}, RGB(0, 0, 255));
  std::vector<int> foundAtStartLines;
  for (int pass = 0; pass < 8; ++pass) {
    if (scanner.constructUpdatedRegion(&area)) {
      foundAtStartLines.push_back(scanner.startScanline());
      XRect bounds;
      scanner.changedRegion().fetchBoundsXRect(&bounds);
      EXPECT_EQ(bounds.left, 37);
      EXPECT_EQ(bounds.top, 5);
      EXPECT_EQ(bounds.right, 38);
      EXPECT_EQ(bounds.bottom, 6);
    }
  }
  EXPECT_EQ(foundAtStartLines, std::vector<int>{5});
}

// A change 40 lines high is one rectangle, exact to the pixel at its left edge (pixels of 3 or
// 4 bytes are compared in 4-byte words), grown up to its first line from the sampled one.
TEST_F(ScannerScreenTest, TallChangeIsOneExactRectangle) {
  GapSettings settings(3, 3);
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  Region area(kArea.left, kArea.top, kArea.right, kArea.bottom);
  sync(scanner);
  const RECT change = {33, 21, 71, 61};
  fill(change, RGB(10, 200, 30));
  ASSERT_TRUE(scanner.constructUpdatedRegion(&area));
  EXPECT_EQ(rectCount(scanner.changedRegion()), 1);
  XRect bounds;
  scanner.changedRegion().fetchBoundsXRect(&bounds);
  EXPECT_EQ(bounds.left, change.left);
  EXPECT_EQ(bounds.top, change.top);
  EXPECT_EQ(bounds.right, change.right);
  EXPECT_EQ(bounds.bottom, change.bottom);
}

TEST_F(ScannerScreenTest, RegionsOffTheScreenFindNothingAndDoNotFault) {
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  Region off(-500, -500, -10, -10);
  EXPECT_FALSE(scanner.constructUpdatedRegion(&off));
  Region beyond(50000, 50000, 50100, 50100);
  EXPECT_FALSE(scanner.constructUpdatedRegion(&beyond));
  EXPECT_FALSE(scanner.constructUpdatedRegion(nullptr));
  uint8_t buffer[64];
  DibFormat format;
  format.header.biSize = sizeof(BITMAPINFOHEADER);
  format.header.biPlanes = 1;
  format.header.biBitCount = 24;
  EXPECT_FALSE(scanner.grabDIBToSend(XRect(-10, -10, -5, -5), format, buffer));
}

}  // namespace
