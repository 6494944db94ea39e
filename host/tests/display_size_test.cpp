// Changes of the screen's size while sharing, under Wine with a real notepad: the change is made
// through the platform (ChangeDisplaySettingsExW), which tells the engine with WM_DISPLAYCHANGE.
// Needs Xvfb started at its largest size, 1280 x 1024, with the modes 1024 x 768 and 800 x 600
// added (xrandr), and PELLIX_LAYOUT=resize; tools/test.sh sets that up (not a ctest test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "display_test_support.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "vgp/vgp_messages.h"

namespace displaytest {
namespace {

constexpr DWORD kExactWithinMs = 2000;

bool changeScreenSize(int width, int height) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

// The edges of rectangles one after the other, to compare them whole.
std::vector<LONG> edges(const std::vector<XRect>& rects) {
  std::vector<LONG> all;
  for (const XRect& r : rects) all.insert(all.end(), {r.left, r.top, r.right, r.bottom});
  return all;
}

bool chosen() {
  const char* layout = getenv("PELLIX_LAYOUT");
  return layout && strcmp(layout, "resize") == 0;
}

// One engine sharing one notepad for the suite. The screen starts at 1024 x 768; the notepad lies
// across the right and bottom edges of 800 x 600.
class DisplaySizeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!chosen() || !changeScreenSize(1024, 768)) return;
    sized_ = GetSystemMetrics(SM_CXSCREEN) == 1024;
    notepad_ = placedNotepad({560, 380, 1000, 700});
    session_ = new Session;
    if (!session_->started() || !notepad_->window()) return;
    shared_ = GetHCHandle()->shareApp(notepad_->window(), true);
    session_->runUntil(5000, [] { return session_->viewer.hasPicture(); });
    session_->focusAway();
    session_->settle();
    session_->permitRemoteControl();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    notepad_.reset();
    if (chosen()) ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(chosen()) << "PELLIX_LAYOUT must be resize";
    ASSERT_TRUE(sized_) << "the display offers no 1024 x 768 mode";
    ASSERT_TRUE(session_ && session_->started() && shared_);
  }

  // Changes the size; then a gateway configuration of the new size must arrive, and a picture
  // equal to the screen within kExactWithinMs of the change.
  void changeTo(int width, int height) {
    Session& s = *session_;
    const size_t from = s.log.size();
    const DWORD start = GetTickCount();
    ASSERT_TRUE(changeScreenSize(width, height)) << width << "x" << height;
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
    auto configured = [&] {
      for (const Packet& p : s.ofType(VGP_GATEWAY_CONFIG, from)) {
        if (get16(p, 1) == width && get16(p, 3) == height) return true;
      }
      return false;
    };
    ASSERT_TRUE(s.runUntil(5000, configured)) << "no gateway configuration of the new size";
    const DWORD configuredAt = GetTickCount() - start;
    const bool exact = s.runUntil(5000, [&] {
      return s.viewer.width() == width && !s.hostedRects().empty() && s.differingFromScreen() == 0;
    });
    const DWORD exactAt = GetTickCount() - start;
    printf(
        "screen changed to %dx%d: gateway configuration after %lu ms, exact picture after %lu ms\n",
        width, height, configuredAt, exactAt);
    EXPECT_TRUE(exact) << s.differingFromScreen() << " hosted pixels differ";
    EXPECT_LE(exactAt, kExactWithinMs);
    s.settle();
    long hosted = 0;
    EXPECT_EQ(s.settledDifferenceFromXDisplay(&hosted), 0)
        << s.whereDifferent() << " of " << hosted << " hosted pixels";
    // A whole new picture: nothing shown as shared but the hosted region.
    long shown = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) shown += s.viewer.state(x, y) == ViewerPixelState::kShared;
    }
    EXPECT_EQ(shown, hosted);
    EXPECT_EQ(s.entriesOutside, 0);
  }
  // A viewer's click on a character of the notepad that lies on the screen.
  void clickOnScreen() {
    HWND edit = editOf(notepad_->window());
    RECT screen = virtualScreenRect(), visible;
    GetWindowRect(edit, &visible);
    IntersectRect(&visible, &visible, &screen);
    for (int line = 8; line >= 1; --line) {
      const int index = characterIndex(edit, line, 14);
      if (PtInRect(&visible, characterPoint(edit, index))) {
        EXPECT_TRUE(session_->clickLandsOnCharacter(notepad_->window(), index));
        return;
      }
    }
    ADD_FAILURE() << "no character of the notepad on the screen";
  }

  static Session* session_;
  static std::unique_ptr<Notepad> notepad_;
  static bool shared_;
  static bool sized_;
};
Session* DisplaySizeTest::session_ = nullptr;
std::unique_ptr<Notepad> DisplaySizeTest::notepad_;
bool DisplaySizeTest::shared_ = false;
bool DisplaySizeTest::sized_ = false;

TEST_F(DisplaySizeTest, LargerScreen) {
  changeTo(1280, 1024);
  clickOnScreen();
}

TEST_F(DisplaySizeTest, SmallerScreenSendsNothingOffIt) {
  changeTo(800, 600);
  // Part of the notepad now lies off the screen; what is left of it is hosted.
  const std::vector<XRect> rects = session_->hostedRects();
  ASSERT_FALSE(rects.empty());
  clickOnScreen();
}

// The shared desktop stands for the whole screen: when the screen grows, the new strips at the
// right and below are shared and sent too, and a viewer's click there lands; when it shrinks back
// the picture is exact again.
TEST_F(DisplaySizeTest, SharedDesktopCoversTheScreenAsItGrows) {
  Session& s = *session_;
  HWND notepad = notepad_->window();
  ASSERT_TRUE(changeScreenSize(1024, 768));
  SetWindowPos(notepad, HWND_TOP, 560, 380, 440, 320, SWP_SHOWWINDOW);
  GetHCHandle()->unshareApp(notepad);
  ASSERT_TRUE(s.runUntil(3000, [] {
    CoordinatorLock lock;
    return !coordinatorParts().isHostingStarted();
  }));
  s.post(HCM_SHARE_DESKTOP, 0, 0);  // as the panel's "share the desktop"
  ASSERT_TRUE(s.runUntil(5000, [&] {
    CoordinatorLock lock;
    return coordinatorParts().isDesktopShared() && coordinatorParts().isHostingStarted();
  }));
  s.focusAway();
  s.settle();
  s.permitRemoteControl();  // hosting stopped in between, which refused it

  changeTo(1280, 1024);
  EXPECT_EQ(edges(s.hostedRects()), (std::vector<LONG>{0, 0, 1280, 1024}));
  int left = 0, top = 0, right = 0, bottom = 0;
  HWND pseudo = nullptr;
  EXPECT_TRUE(GetHCHandle()->retrieveSSAData(left, top, right, bottom, pseudo));
  EXPECT_EQ((std::vector<int>{left, top, right, bottom}), (std::vector<int>{0, 0, 1280, 1024}));
  // A notepad wholly in the part the screen grew by: it is seen, and a viewer's click lands.
  SetWindowPos(notepad, HWND_TOP, 1040, 790, 230, 220, SWP_SHOWWINDOW);
  s.focusAway();
  s.settle();
  long hosted = 0;
  EXPECT_EQ(s.settledDifferenceFromXDisplay(&hosted), 0)
      << s.whereDifferent() << " of " << hosted << " hosted pixels";
  s.savePictures("desktop-grown");
  clickOnScreen();

  changeTo(1024, 768);
  EXPECT_EQ(edges(s.hostedRects()), (std::vector<LONG>{0, 0, 1024, 768}));
}

// A shared desktop suspended by a reconnection comes back as the whole screen, whatever size the
// screen took meanwhile.
TEST_F(DisplaySizeTest, SharedDesktopResumesAsTheWholeScreenAfterAReconnection) {
  Session& s = *session_;
  ASSERT_TRUE(changeScreenSize(1024, 768));
  {
    CoordinatorLock lock;
    ASSERT_TRUE(coordinatorParts().isDesktopShared()) << "the test before shares the desktop";
  }
  auto hosting = [](bool started) {
    CoordinatorLock lock;
    return coordinatorParts().isHostingStarted() == started &&
           coordinatorParts().isDesktopShared() == started;
  };
  NotifyConnectionStatus(kReconnecting, 0);
  ASSERT_TRUE(s.runUntil(3000, [&] { return hosting(false); }));
  ASSERT_TRUE(changeScreenSize(1280, 1024));
  s.runUntil(1000, [] { return false; });  // the engine takes the new size meanwhile
  NotifyConnectionStatus(kReconnected, 0);
  ASSERT_TRUE(s.runUntil(3000, [&] { return hosting(true); }));
  s.settle();
  EXPECT_EQ(edges(s.hostedRects()), (std::vector<LONG>{0, 0, 1280, 1024}));
  long hosted = 0;
  EXPECT_EQ(s.settledDifferenceFromXDisplay(&hosted), 0)
      << s.whereDifferent() << " of " << hosted << " hosted pixels";
}

}  // namespace
}  // namespace displaytest
