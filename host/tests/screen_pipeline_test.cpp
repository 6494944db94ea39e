// The screen pipeline end to end: the engine linked in, this thread its application thread, a real
// window painted with known pixels, shared; every message the viewers receive is played into the
// viewer stand-in's picture and compared with the screen's real pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "message_summary.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "screen/hosted_region_scanner.h"
#include "test_windows.h"
#include "vgp/vgp_messages.h"
#include "viewer_picture.h"

namespace {

using Packet = std::vector<uint8_t>;

// What the test window paints: colour bands and a changing square, so compressed runs,
// bitmaps and literals all occur.
int paintGeneration = 0;

LRESULT CALLBACK paintedWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, first, second);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  for (int band = 0; band < 8; ++band) {
    RECT r = {client.left, client.top + band * 20, client.right, client.top + band * 20 + 20};
    win::ScopedBrush brush(CreateSolidBrush(RGB(band * 30, 255 - band * 25, (band * 70) & 255)));
    FillRect(dc, &r, brush.get());
  }
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 10, 170, "The quick brown fox jumps over the lazy dog", 43);
  RECT square = {50 + paintGeneration * 30, 60, 90 + paintGeneration * 30, 100};
  win::ScopedBrush squareBrush(CreateSolidBrush(RGB(200, 20, 20 + paintGeneration * 40)));
  FillRect(dc, &square, squareBrush.get());
  EndPaint(window, &paint);
  return 0;
}

void registerPaintedClass() {
  static ATOM atom = [] {
    WNDCLASSA c{};
    c.lpfnWndProc = paintedWindowProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    c.lpszClassName = "PellixPaintedWindow";
    return RegisterClassA(&c);
  }();
  (void)atom;
}

// The screen's pixels over rect, as the viewer's RGB rows.
std::vector<uint8_t> screenRgb(const RECT& rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  win::ScopedGetDC screen(nullptr);
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen.get()));
  win::ScopedBitmap bitmap(CreateCompatibleBitmap(screen.get(), w, h));
  {
    win::ScopedSelectObject selected(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, w, h, screen.get(), rect.left, rect.top, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(h), bgra.data(), &info,
            DIB_RGB_COLORS);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    rgb[3 * i] = bgra[4 * i + 2];
    rgb[3 * i + 1] = bgra[4 * i + 1];
    rgb[3 * i + 2] = bgra[4 * i];
  }
  return rgb;
}

// The engine runs on the driver's thread, pulling packets as the client does; the painted windows
// live on a thread of their own.
class ScreenPipelineTest : public ::testing::Test {
 protected:
  void start(const char* depth, int bandwidth) {
    registerPaintedClass();
    LaunchTexts texts;
    texts[17] = depth;
    driver_.launch(texts);
    NotifyBandwidth(bandwidth);
    driver_.start(1);
    ASSERT_TRUE(driver_.waitForEngine());
    NotifyConnectionStatus(kConnected, 0);
  }
  void TearDown() override {
    for (HWND w : windows_) windowThread_.destroy(w);
    EXPECT_TRUE(driver_.stop());
  }
  HWND paintedWindow(const RECT& rect) {
    WindowOptions options;
    options.className = "PellixPaintedWindow";
    options.title = "painted";
    options.style = WS_POPUP | WS_VISIBLE;
    options.rect = rect;
    HWND w = windowThread_.create(options);
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    windows_.push_back(w);
    return w;
  }
  void repaint(HWND w) { RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
  HCHIInterface* host() { return GetHCHandle(); }
  // Plays what the viewers received so far into the viewer.
  void play() {
    std::vector<HostDriver::Packet> packets = driver_.packets();
    for (; played_ < packets.size(); ++played_) {
      const HostDriver::Packet& p = packets[played_];
      log_.push_back(p);
      ViewerStatus status = viewer_.feed(p.data(), p.size());
      EXPECT_TRUE(status == ViewerStatus::kDrawn || status == ViewerStatus::kIgnored)
          << "message type " << int(p[0]) << " refused";
    }
  }
  // Lets the engine run for up to ms, playing every packet into the viewer; stops early once
  // done() holds.
  template <typename Done>
  bool runUntil(DWORD ms, Done done) {
    for (DWORD until = GetTickCount() + ms; static_cast<int32_t>(until - GetTickCount()) > 0;) {
      Sleep(20);
      play();
      if (done()) return true;
    }
    return done();
  }
  // Hosted pixels whose viewer colour differs from the screen.
  int differingPixels(const RECT& rect) {
    std::vector<uint8_t> screen = screenRgb(rect);
    int differing = 0;
    const int w = rect.right - rect.left;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        size_t i = 3 * (static_cast<size_t>(y - rect.top) * w + (x - rect.left));
        ViewerRgb seen = viewer_.pixel(x, y);
        if (viewer_.state(x, y) != ViewerPixelState::kShared || seen.r != screen[i] ||
            seen.g != screen[i + 1] || seen.b != screen[i + 2]) {
          ++differing;
        }
      }
    }
    return differing;
  }
  std::vector<Packet> ofType(uint8_t type) const {
    std::vector<Packet> found;
    for (const Packet& p : log_) {
      if (p[0] == type) found.push_back(p);
    }
    return found;
  }
  std::string describe() const {
    std::string text;
    for (const Packet& p : log_) text += describeVgpMessage(p.data(), p.size()) + "\n";
    return text;
  }

  HostDriver driver_{linkedExports()};
  WindowThread windowThread_;
  std::vector<HWND> windows_;
  std::vector<Packet> log_;
  size_t played_ = 0;
  ViewerPicture viewer_;
};

TEST(ScannerTest, StartLinesFollowTheBitReversedOrder) {
  struct Case {
    int gap;
    std::vector<int> lines;
  } cases[] = {{8, {7, 3, 5, 1, 6, 2, 4, 0}}, {4, {3, 1, 2, 0}}, {2, {1, 0}}, {1, {0}}};
  for (const Case& c : cases) {
    std::vector<int> lines;
    for (int k = 0; k < c.gap; ++k) {
      lines.push_back(c.gap - 1 - HostedRegionScanner::startlineCycleOffset(k, c.gap));
    }
    EXPECT_EQ(lines, c.lines) << "gap " << c.gap;
  }
}

TEST_F(ScreenPipelineTest, BandwidthChoosesTheMessageSize) {
  start("24", 20000);
  struct Case {
    int bandwidth, size;
  } cases[] = {{-5, 2048}, {0, 2048}, {2499, 2048}, {2500, 4096}, {12799, 4096}, {12800, 32756}};
  for (const Case& c : cases) {
    NotifyBandwidth(c.bandwidth);
    auto size = [] {
      CoordinatorLock lock;
      return coordinatorParts().outputManager()->bandwidthMessageSize();
    };
    // The report is posted to the engine's thread: wait for it to be handled.
    runUntil(3000, [&] { return size() == c.size; });
    EXPECT_EQ(size(), c.size) << c.bandwidth;
  }
}

TEST_F(ScreenPipelineTest, ViewerSeesTheSharedWindowAndFollowsItsChanges) {
  start("24", 20000);
  ASSERT_EQ(coordinatorParts().colorMode(), 3);
  const RECT rect = {120, 90, 520, 390};
  HWND window = paintedWindow(rect);
  ASSERT_TRUE(host()->shareApp(window, false));
  EXPECT_TRUE(runUntil(5000, [&] { return viewer_.hasPicture() && differingPixels(rect) == 0; }))
      << differingPixels(rect) << " hosted pixels differ; " << describe();
  ASSERT_FALSE(ofType(VGP_GATEWAY_CONFIG).empty());
  const Packet config = ofType(VGP_GATEWAY_CONFIG).front();
  EXPECT_EQ(config[5], 24);
  EXPECT_EQ(viewer_.width(), GetSystemMetrics(SM_CXSCREEN));
  // Outside the shared window the viewer shows nothing shared.
  EXPECT_NE(viewer_.state(rect.left - 1, rect.top), ViewerPixelState::kShared);
  for (const Packet& p : ofType(VGP_SCREEN_DATA)) EXPECT_LE(p.size(), 32756u);

  // The application draws: the viewer follows.
  paintGeneration = 3;
  repaint(window);
  EXPECT_TRUE(runUntil(3000, [&] { return differingPixels(rect) == 0; }))
      << differingPixels(rect) << " hosted pixels differ after the change";
  paintGeneration = 0;

  // Unsharing: the area is announced as not shared, then a 0 x 0 configuration.
  host()->unshareApp(window);
  runUntil(2000, [&] { return !viewer_.hasPicture(); });
  EXPECT_FALSE(viewer_.hasPicture());
  const Packet last = ofType(VGP_GATEWAY_CONFIG).back();
  EXPECT_EQ(last, (Packet{VGP_GATEWAY_CONFIG, 0, 0, 0, 0, 24}));
}

TEST_F(ScreenPipelineTest, EightBitOutputSendsThePaletteBeforeItsData) {
  start("8", 3000);
  ASSERT_EQ(coordinatorParts().colorMode(), 1);
  const RECT rect = {100, 100, 300, 260};
  HWND window = paintedWindow(rect);
  ASSERT_TRUE(host()->shareApp(window, false));
  ASSERT_TRUE(runUntil(5000, [&] { return !ofType(VGP_SCREEN_DATA).empty(); }));
  size_t palette = log_.size(), data = log_.size();
  for (size_t i = 0; i < log_.size(); ++i) {
    if (log_[i][0] == VGP_PALETTE && palette == log_.size()) palette = i;
    if (log_[i][0] == VGP_SCREEN_DATA && data == log_.size()) data = i;
  }
  EXPECT_LT(palette, data);
  EXPECT_EQ(log_[palette].size(), 769u);
  for (const Packet& p : ofType(VGP_SCREEN_DATA)) EXPECT_LE(p.size(), 4096u);
  // Every shared pixel arrives, drawn in the palette.
  EXPECT_TRUE(runUntil(5000, [&] {
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        if (viewer_.state(x, y) != ViewerPixelState::kShared) return false;
      }
    }
    return true;
  }));
  host()->unshareApp(window);
}

// A shared window partly covered by one that is not shared: the covered part reaches the viewer
// as obscured, the rest as pixels.
TEST_F(ScreenPipelineTest, CoveredPartsAreObscured) {
  start("24", 20000);
  const RECT rect = {100, 100, 400, 300};
  HWND window = paintedWindow(rect);
  ASSERT_TRUE(host()->shareApp(window, false));
  // On another thread: windows of the shared window's own thread are shared with it.
  WindowThread otherTask;
  WindowOptions options;
  options.title = "cover";
  options.style = WS_POPUP | WS_VISIBLE;
  options.rect = {300, 200, 500, 400};
  HWND cover = otherTask.create(options);
  SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  EXPECT_TRUE(runUntil(5000, [&] {
    return viewer_.state(350, 250) == ViewerPixelState::kObscured &&
           viewer_.state(150, 150) == ViewerPixelState::kShared;
  }));
  otherTask.destroy(cover);
  // Uncovered again: the part is sent as pixels.
  EXPECT_TRUE(runUntil(5000, [&] { return viewer_.state(350, 250) == ViewerPixelState::kShared; }));
  host()->unshareApp(window);
}

// Compression off, 4096-byte messages: a 100 x 100 24-bit rectangle goes out as its top 13 rows
// (room 4081 bytes, 300 bytes a row) and the rest follows in later messages.
TEST_F(ScreenPipelineTest, UncompressedRectangleFillsAMessageWithWholeRows) {
  COM_WriteRegistryBool(HOM_REG_SECTION, HOM_REG_COMPRESS_ENTRY, 1, 0);
  start("24", 20000);
  NotifyBandwidth(3000);
  const RECT rect = {200, 200, 300, 300};
  HWND window = paintedWindow(rect);
  ASSERT_TRUE(host()->shareApp(window, false));
  bool done = runUntil(5000, [&] { return differingPixels(rect) == 0; });
  COM_DeleteEntry(HOM_REG_SECTION, HOM_REG_COMPRESS_ENTRY);
  EXPECT_TRUE(done);
  std::vector<Packet> data = ofType(VGP_SCREEN_DATA);
  ASSERT_FALSE(data.empty());
  const Packet& first = data.front();
  ASSERT_GE(first.size(), 15u);
  EXPECT_EQ(vgpGet16(first.data() + 1), 1u) << "one entry";
  EXPECT_EQ(vgpGet16(first.data() + 3), 200u);
  EXPECT_EQ(vgpGet16(first.data() + 7), 100u);
  EXPECT_EQ(vgpGet16(first.data() + 9), 13u) << "rows";
  EXPECT_EQ(first[11], VGP_SCREEN_PIXELS_24);
  EXPECT_EQ(first[12], 0) << "not compressed";
  EXPECT_EQ(vgpGet16(first.data() + 13), 3900u);
  EXPECT_EQ(first.size(), 3u + 12u + 3900u);
  EXPECT_GE(data.size(), 8u) << "100 rows take eight messages";
  host()->unshareApp(window);
}

// Rows wider than a whole small message can hold go out as strips: 2048-byte messages hold
// 24-bit rows of at most 676 pixels.
TEST_F(ScreenPipelineTest, WideRowsReachTheViewerInSmallMessages) {
  start("24", 20000);
  NotifyBandwidth(1000);
  const RECT rect = {10, 300, 1010, 420};
  HWND window = paintedWindow(rect);
  ASSERT_TRUE(host()->shareApp(window, false));
  EXPECT_TRUE(runUntil(8000, [&] { return differingPixels(rect) == 0; }))
      << differingPixels(rect) << " hosted pixels differ";
  for (const Packet& p : ofType(VGP_SCREEN_DATA)) EXPECT_LE(p.size(), 2048u);
  host()->unshareApp(window);
}

// With nothing hosted or obscured (the shared window hidden) the output timer slows to five
// times its period; showing the window brings it back.
TEST_F(ScreenPipelineTest, TimerSlowsWhileNothingIsHosted) {
  start("24", 20000);
  const RECT rect = {100, 100, 300, 260};
  HWND window = paintedWindow(rect);
  ASSERT_TRUE(host()->shareApp(window, false));
  ASSERT_TRUE(runUntil(5000, [&] { return differingPixels(rect) == 0; }));
  auto period = [] {
    CoordinatorLock lock;
    return pHC ? coordinatorParts().outputManager()->runningPeriod() : -1;
  };
  EXPECT_EQ(period(), 80);
  ShowWindow(window, SW_HIDE);  // (minimised, Wine keeps a small window on the screen)
  EXPECT_TRUE(runUntil(4000, [&] { return period() == 400; })) << period() << [&] {
    CoordinatorLock lock;
    Region hosted, obscured;
    pHC->retrieveHostedRegion(&hosted);
    pHC->retrieveObscuredRegion(&obscured);
    XRect h, o;
    hosted.fetchBoundsXRect(&h);
    obscured.fetchBoundsXRect(&o);
    RECT w;
    GetWindowRect(window, &w);
    char text[200];
    snprintf(text, sizeof(text),
             " hosted %ld,%ld,%ld,%ld obscured %ld,%ld,%ld,%ld pending %d window %ld,%ld,%ld,%ld",
             h.left, h.top, h.right, h.bottom, o.left, o.top, o.right, o.bottom,
             coordinatorParts().outputManager()->anyPending(), w.left, w.top, w.right, w.bottom);
    return std::string(text);
  }();
  ShowWindow(window, SW_SHOWNA);
  EXPECT_TRUE(runUntil(4000, [&] { return period() == 80; })) << period();
  host()->unshareApp(window);
}

// Region algebra with real windows: A (shared) under N (another task) under B (shared, A's
// task). The part of A under N is obscured except where B lies over it; B is wholly hosted.
TEST_F(ScreenPipelineTest, RegionsFollowTheWindowsZOrder) {
  start("24", 20000);
  HWND a = paintedWindow({100, 100, 400, 300});
  WindowThread otherTask;
  WindowOptions options;
  options.title = "not shared";
  options.style = WS_POPUP | WS_VISIBLE;
  options.rect = {300, 200, 600, 400};
  HWND n = otherTask.create(options);
  SetWindowPos(n, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  HWND b = paintedWindow({350, 250, 450, 350});
  ASSERT_TRUE(host()->shareApp(a, false));
  auto regions = [&](Region& hosted, Region& obscured, Region& noDraw) {
    CoordinatorLock lock;
    coordinatorParts().regionTracker()->regionsStale = true;
    pHC->retrieveHostedRegion(&hosted);
    pHC->retrieveObscuredRegion(&obscured);
    pHC->retrieveNoDrawRegion(&noDraw);
  };
  Region hosted, obscured, noDraw;
  runUntil(3000, [&] {
    regions(hosted, obscured, noDraw);
    return hosted.isPointInRegion(400, 300);
  });
  EXPECT_TRUE(hosted.isPointInRegion(150, 150));   // A, uncovered
  EXPECT_TRUE(hosted.isPointInRegion(400, 300));   // B
  EXPECT_FALSE(hosted.isPointInRegion(320, 220));  // A under N
  EXPECT_TRUE(obscured.isPointInRegion(320, 220));
  EXPECT_FALSE(obscured.isPointInRegion(400, 300));  // B covers it
  EXPECT_FALSE(hosted.isPointInRegion(550, 350));    // N alone: neither
  EXPECT_FALSE(obscured.isPointInRegion(550, 350));
  EXPECT_TRUE(noDraw.isEmpty()) << "paint-over is on";

  // A transparent window obscures nothing.
  SetWindowLongA(n, GWL_EXSTYLE, GetWindowLongA(n, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  regions(hosted, obscured, noDraw);
  EXPECT_FALSE(obscured.isPointInRegion(320, 220));
  EXPECT_TRUE(hosted.isPointInRegion(320, 220));
  SetWindowLongA(n, GWL_EXSTYLE, GetWindowLongA(n, GWL_EXSTYLE) & ~WS_EX_TRANSPARENT);

  // Paint-over off: the covered part of the topmost shared window is no-draw, not obscured.
  windowThread_.destroy(b);
  windows_.pop_back();
  ExternalRequest(HCM_SET_OVERPAINT, 0);
  runUntil(3000, [&] {
    regions(hosted, obscured, noDraw);
    return !noDraw.isEmpty();
  });
  EXPECT_TRUE(noDraw.isPointInRegion(320, 220));
  EXPECT_FALSE(obscured.isPointInRegion(320, 220));
  ExternalRequest(HCM_SET_OVERPAINT, 1);
  otherTask.destroy(n);
  host()->unshareApp(a);
}

// Sharing and unsharing again and again while screen data flows leaves no GDI or USER object
// behind.
TEST_F(ScreenPipelineTest, SharingCyclesLeaveNoObjectsBehind) {
  start("24", 20000);
  const RECT rect = {100, 100, 260, 220};
  HWND window = paintedWindow(rect);
  auto objects = [] {
    return std::pair{GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                     GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)};
  };
  // One cycle first: the pipeline builds its screen resources once per configuration.
  ASSERT_TRUE(host()->shareApp(window, false));
  runUntil(3000, [&] { return differingPixels(rect) == 0; });
  host()->unshareApp(window);
  runUntil(300, [] { return false; });
  // The recorded messages are dropped as the cycles go: only the engine's memory is measured.
  size_t screenData = 0;
  auto forget = [&] {
    play();
    screenData += ofType(VGP_SCREEN_DATA).size();
    log_.clear();
    driver_.clearPackets();
    played_ = 0;
  };
  forget();
  log_.shrink_to_fit();
  auto before = objects();
  size_t heapBefore = heapBytesInUse();
  for (int cycle = 0; cycle < 300; ++cycle) {
    ASSERT_TRUE(host()->shareApp(window, false)) << cycle;
    paintGeneration = cycle % 4;
    repaint(window);
    runUntil(60, [] { return false; });
    ASSERT_TRUE(host()->unshareApp(window)) << cycle;
    runUntil(20, [] { return false; });
    forget();
  }
  paintGeneration = 0;
  runUntil(500, [] { return false; });
  forget();
  auto after = objects();
  size_t heapAfter = heapBytesInUse();
  printf("GDI objects %lu -> %lu, USER objects %lu -> %lu, heap bytes in use %zu -> %zu\n",
         before.first, after.first, before.second, after.second, heapBefore, heapAfter);
  EXPECT_LE(heapAfter, heapBefore + 64 * 1024) << "memory grows with sharing cycles";
  EXPECT_LE(after.first, before.first);
  EXPECT_LE(after.second, before.second);
  EXPECT_GT(screenData, 100u) << "screen data flowed";
}

}  // namespace
