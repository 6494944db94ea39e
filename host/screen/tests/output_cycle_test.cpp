// The output manager's whole cycle without an engine around it: synthetic frames as its screen,
// stubbed engine services, the real outbound queue, and every message played into the viewer
// stand-in, whose picture must equal the frame exactly. 24-bit and 8-bit output, 2 KB, 4 KB and
// 32 KB messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hosting_contract.h"
#include "hosting_output_manager.h"
#include "outbound_queue.h"
#include "period_timer.h"
#include "screen_data.h"
#include "synthetic_screen.h"
#include "viewer_picture.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 180;
const XRect kHosted(17, 9, 229, 171);

// The engine around the manager: a window for its timers, error reports kept.
class StubHost final : public HCHIInterface {
 public:
  StubHost() {
    window_ =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~StubHost() override { DestroyWindow(window_); }
  HWND getHwnd() override { return window_; }
  int getError() override { return 0; }
  void setHCError(int code, const char* module, int site) override {
    errors.push_back(std::string(module) + " " + std::to_string(code) + "@" + std::to_string(site));
  }
  bool shareApp(void*, bool) override { return false; }
  bool unshareApp(void*) override { return false; }
  bool shareSSA(int, int, int, int, char*) override { return false; }
  bool unshareSSA() override { return false; }
  bool isSSADefined() override { return false; }
  bool retrieveSSAData(int&, int&, int&, int&, HWND&) override { return false; }
  int retrieveSharedAppList(HostingWindowList**) override { return 0; }
  int retrieveShareableAppList(HostingWindowList**) override { return 0; }
  void allowRemoteControl() override {}
  void disallowRemoteControl() override {}
  void closeHosting() override {}
  char* getSSATitle() override { return title_; }

  std::vector<std::string> errors;

 private:
  HWND window_ = nullptr;
  char title_[1] = {};
};

// Fixed regions and screen facts.
class StubServices final : public ScreenServices {
 public:
  StubServices(int bitsPerPixel, int colourMode) {
    facts_.width = kWidth;
    facts_.height = kHeight;
    facts_.bitsPerPixel = bitsPerPixel;
    facts_.colourMode = colourMode;
    facts_.osVersion = 0x250;
  }
  void checkForChanges() override { ++checks; }
  void retrieveHostedRegion(Region* target) override {
    target->setToRect(kHosted.left, kHosted.top, kHosted.right, kHosted.bottom);
  }
  void retrieveObscuredRegion(Region* target) override { target->setToRect(0, 0, 0, 0); }
  void retrieveNoDrawRegion(Region* target) override { target->setToRect(0, 0, 0, 0); }
  ScreenFacts retrieveScreenFacts() override { return facts_; }
  // The display changed size (the engine then notifies the manager).
  void setScreenSize(int width, int height) {
    facts_.width = facts_.screen.width = width;
    facts_.height = facts_.screen.height = height;
  }
  bool isWindowTaskTracked(HWND) override { return false; }
  bool isPointInHostedRegion(int, int) override { return false; }

  int checks = 0;

 private:
  ScreenFacts facts_;
};

// A synthetic frame as the display: 32-bit pixels (blue, green, red, unused) or, on a palette
// display, 8-bit indices into a fixed palette.
class SyntheticSource final : public ScreenSource {
 public:
  explicit SyntheticSource(SyntheticScreen& screen) : screen_(screen) {
    for (int i = 0; i < 256; ++i) {
      palette_[i] = {static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i),
                     static_cast<BYTE>(i * 13), 0};
    }
  }
  void setFacts(const ScreenFacts&) override {}
  bool update() override { return true; }
  CopyView copy() const override {
    return CopyView{screen_.copyBits(), screen_.stride(), screen_.width(), screen_.height(),
                    screen_.bytesPerPixel()};
  }
  const uint8_t* readLine(int y, int x0, int) override { return screen_.live(x0, y); }
  bool grabToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) override {
    screen_.send(ScanRect{rect.left, rect.top, rect.right, rect.bottom});
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const int outBytes = format.header.biBitCount / 8;
    const int row = (outBytes * w + 3) & ~3;
    for (int y = 0; y < h; ++y) {
      uint8_t* out = buffer + static_cast<size_t>(y) * row;
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = screen_.live(rect.left + x, rect.top + y);
        memcpy(out + x * outBytes, p, static_cast<size_t>(outBytes));  // BGRX -> BGR, or index
      }
    }
    format.header.biWidth = w;
    format.header.biHeight = -h;
    // As GDI does, the grab gives the palette of 8-bit pixels too.
    if (outBytes == 1) memcpy(format.colours, palette_, sizeof(palette_));
    ++grabs;
    return true;
  }
  bool detectPaletteChanges(DibFormat& format) override {
    if (screen_.bytesPerPixel() != 1 || paletteSent_) return false;
    memcpy(format.colours, palette_, sizeof(palette_));
    paletteSent_ = true;
    return true;
  }
  ViewerRgb colourAt(int x, int y) const {
    const uint8_t* p = screen_.live(x, y);
    if (screen_.bytesPerPixel() == 1)
      return {palette_[*p].rgbRed, palette_[*p].rgbGreen, palette_[*p].rgbBlue};
    return {p[2], p[1], p[0]};
  }

  int grabs = 0;

 private:
  SyntheticScreen& screen_;
  RGBQUAD palette_[256];
  bool paletteSent_ = false;
};

struct Case {
  int colourMode;  // bytes per pixel sent
  int bandwidth;   // picks the message size
  size_t messageSize;
};

class OutputCycleTest : public ::testing::TestWithParam<Case> {
 protected:
  OutputCycleTest()
      : screen_(kWidth, kHeight, GetParam().colourMode == 1 ? 1 : 4),
        source_(screen_),
        services_(GetParam().colourMode == 1 ? 8 : 32, GetParam().colourMode),
        timer_(&host_),
        queue_(nullptr, nullptr),
        manager_(GetParam().colourMode, host_, timer_, queue_, services_, 0x250, &source_) {}

  // Runs ticks until nothing is pending and a quiet stretch longer than the scanner's largest
  // gap passed; every message goes to the viewer.
  void runUntilSettled() {
    int quiet = 0;
    for (int tick = 0; tick < 2000 && quiet < 40; ++tick) {
      manager_.forgetLastTick();
      bool more = manager_.timerCallback();
      size_t before = messages_;
      drain();
      quiet = (more || messages_ != before) ? 0 : quiet + 1;
    }
  }
  void drain() {
    int handle = 0;
    char* data = nullptr;
    while (int length = queue_.nextPacket(&handle, &data)) {
      ++messages_;
      largest_ = std::max(largest_, static_cast<size_t>(length));
      expectEntriesOnScreen(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
      ViewerStatus status =
          viewer_.feed(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
      ASSERT_TRUE(viewerAccepted(status)) << static_cast<int>(status);
      queue_.freePacket(handle);
    }
  }
  // Paints the frame, starts sharing and sends everything.
  void shareThePattern(std::mt19937& random) {
    paintPattern(random);
    manager_.notifyBandwidthChange(GetParam().bandwidth);
    manager_.notifyHostingStarted();
    manager_.notifyHostedRegionChanged();
    runUntilSettled();
  }
  // Every rectangle lies on the screen the viewer was last told of.
  void expectEntriesOnScreen(const uint8_t* message, size_t length) {
    std::vector<ScreenDataEntry> entries;
    if (message[0] != VGP_SCREEN_DATA ||
        parseScreenData(message, length, &entries) != ViewerStatus::kDrawn) {
      return;
    }
    for (const ScreenDataEntry& e : entries) {
      EXPECT_LE(e.left + e.width, viewer_.width()) << "kind " << int(e.kind);
      EXPECT_LE(e.top + e.height, viewer_.height()) << "kind " << int(e.kind);
    }
  }
  int differingPixels() const {
    int differing = 0;
    for (int y = kHosted.top; y < kHosted.bottom; ++y) {
      for (int x = kHosted.left; x < kHosted.right; ++x) {
        if (!(viewer_.pixel(x, y) == source_.colourAt(x, y))) ++differing;
      }
    }
    return differing;
  }
  void paintPattern(std::mt19937& random) {
    std::uniform_int_distribution<int> colour(0, 255);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Runs of one colour, gradients and noise: every kind of the codec's runs.
        uint32_t value = (x / 16 + y / 8) % 3 == 0 ? 0x203040u
                         : (x + y) % 5 == 0        ? static_cast<uint32_t>(colour(random) * 0x10101)
                                                   : static_cast<uint32_t>(x * 3 + y * 0x100);
        screen_.paint(x, y, value);
      }
    }
  }

  SyntheticScreen screen_;
  SyntheticSource source_;
  StubHost host_;
  StubServices services_;
  PeriodTimer timer_;
  OutboundQueue queue_;
  HostingOutputManager manager_;
  ViewerPicture viewer_;
  size_t messages_ = 0;
  size_t largest_ = 0;
};

TEST_P(OutputCycleTest, ViewerPictureEqualsTheSyntheticFrameThroughChanges) {
  std::mt19937 random(7);
  shareThePattern(random);
  ASSERT_TRUE(viewer_.hasPicture());
  EXPECT_EQ(viewer_.width(), kWidth);
  EXPECT_EQ(viewer_.height(), kHeight);
  EXPECT_EQ(differingPixels(), 0) << messages_ << " messages";
  EXPECT_EQ(viewer_.state(kHosted.left - 1, kHosted.top), ViewerPixelState::kNotShared);
  EXPECT_EQ(viewer_.state(kHosted.left, kHosted.top), ViewerPixelState::kShared);

  // Changes anywhere, inside and across the hosted area's edges, a few rounds.
  std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1), size(1, 90);
  for (int round = 0; round < 6; ++round) {
    for (int n = 0; n < 5; ++n) {
      int left = x(random), top = y(random);
      screen_.fill(ScanRect{left, top, std::min(kWidth, left + size(random)),
                            std::min(kHeight, top + size(random))},
                   static_cast<uint32_t>(random()));
    }
    runUntilSettled();
    EXPECT_EQ(differingPixels(), 0) << "round " << round;
  }
  EXPECT_LE(largest_, GetParam().messageSize);
  EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
  if (GetParam().colourMode == 1) {
    EXPECT_EQ(viewer_.bitsPerPixel(), 8);
    EXPECT_TRUE(viewer_.hasPalette());
  }
}

// A new screen size while shared: a new gateway configuration, then a whole picture of what is
// hosted on the new screen, nothing outside it, and nothing left shown from before.
TEST_P(OutputCycleTest, ViewersStartOverWhenTheScreenChangesSize) {
  std::mt19937 random(11);
  shareThePattern(random);
  for (auto [width, height] : {std::pair{200, 150}, std::pair{kWidth, kHeight}}) {
    services_.setScreenSize(width, height);
    manager_.notifyScreenConfigChange();
    runUntilSettled();
    ASSERT_EQ(viewer_.width(), width);
    ASSERT_EQ(viewer_.height(), height);
    int differing = 0, misplaced = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const POINT p{x, y};
        const bool hosted = PtInRect(&kHosted, p) != 0;
        const bool shown = viewer_.state(x, y) == ViewerPixelState::kShared;
        misplaced += hosted != shown;
        differing += hosted && !(viewer_.pixel(x, y) == source_.colourAt(x, y));
      }
    }
    EXPECT_EQ(misplaced, 0) << width << "x" << height;
    EXPECT_EQ(differing, 0) << width << "x" << height;
  }
  EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
}

INSTANTIATE_TEST_SUITE_P(Depths, OutputCycleTest,
                         ::testing::Values(Case{3, 20000, 32756}, Case{3, 5000, 4096},
                                           Case{3, 1000, 2048}, Case{1, 20000, 32756},
                                           Case{1, 5000, 4096}, Case{1, 1000, 2048}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.colourMode * 8) + "bit" +
                                  std::to_string(info.param.messageSize / 1000) + "k";
                         });

}  // namespace
