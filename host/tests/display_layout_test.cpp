// Two monitors, the second left of or above the primary, under Wine with real windows: the engine
// linked in, notepads shared, every message the viewers receive played into the viewer stand-in.
// Viewers see the whole virtual screen with its top-left at (0, 0), which is the X root's (0, 0):
// the viewer's picture is compared with the X display's own pixels.
// Needs Xorg's dummy driver with Xinerama and PELLIX_LAYOUT=left (a second 1024 x 768 monitor
// left of the primary) or =above; tools/test.sh starts it (these are not ctest tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "coordinator/coordinator_test_access.h"
#include "display_test_support.h"
#include "entry/critical_section_lock.h"
#include "hostbridge.h"
#include "vgp/vgp_messages.h"

namespace displaytest {
namespace {

struct Layout {
  const char* name;
  RECT secondary;  // the second monitor, in screen coordinates
  SIZE size;       // of the virtual screen
};
const Layout kLayouts[] = {
    {"left", {-1024, 0, 0, 768}, {2048, 768}},
    {"above", {0, -768, 1024, 0}, {1024, 1536}},
};

const Layout* chosenLayout() {
  const char* name = getenv("PELLIX_LAYOUT");
  for (const Layout& layout : kLayouts) {
    if (name && strcmp(name, layout.name) == 0) return &layout;
  }
  return nullptr;
}

// One engine and two notepads for the suite: one wholly on the second monitor, one across both.
class DisplayLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    layout_ = chosenLayout();
    if (!layout_ || GetSystemMetrics(SM_CMONITORS) != 2) return;
    const RECT& s = layout_->secondary;
    onSecondary_ = placedNotepad({s.left + 100, s.top + 100, s.left + 600, s.top + 450});
    across_ = placedNotepad(s.right == 0 ? RECT{-250, 300, 350, 650} : RECT{350, -150, 950, 300});
    session_ = new Session;
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    onSecondary_.reset();
    across_.reset();
  }
  void SetUp() override {
    ASSERT_NE(layout_, nullptr) << "PELLIX_LAYOUT must be left or above";
    // Wine shows the previous monitor list when its desktop process failed: trust nothing then.
    ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), 2) << "the X server does not give two monitors";
    const RECT screen = virtualScreenRect();
    ASSERT_EQ(screen.left, layout_->secondary.left < 0 ? layout_->secondary.left : 0);
    ASSERT_EQ(screen.top, layout_->secondary.top < 0 ? layout_->secondary.top : 0);
    ASSERT_TRUE(session_ && session_->started());
    ASSERT_TRUE(onSecondary_->window() && across_->window());
  }
  Session& session() { return *session_; }
  static HCHIInterface* host() { return GetHCHandle(); }

  static const Layout* layout_;
  static Session* session_;
  static std::unique_ptr<Notepad> onSecondary_;
  static std::unique_ptr<Notepad> across_;
};
const Layout* DisplayLayoutTest::layout_ = nullptr;
Session* DisplayLayoutTest::session_ = nullptr;
std::unique_ptr<Notepad> DisplayLayoutTest::onSecondary_;
std::unique_ptr<Notepad> DisplayLayoutTest::across_;

TEST_F(DisplayLayoutTest, NotepadsOnBothMonitorsReachTheViewersAtTheirPlace) {
  const RECT screen = virtualScreenRect();
  ASSERT_TRUE(host()->shareApp(onSecondary_->window(), true));
  ASSERT_TRUE(host()->shareApp(across_->window(), true));
  session().runUntil(5000, [&] { return session().viewer.hasPicture(); });
  session().focusAway();
  session().settle();
  // The gateway configuration gives the whole virtual screen.
  const std::vector<Packet> configs = session().ofType(VGP_GATEWAY_CONFIG);
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(get16(configs.back(), 1), layout_->size.cx);
  EXPECT_EQ(get16(configs.back(), 3), layout_->size.cy);
  // Both windows are hosted where the viewers' (0, 0) puts them.
  for (HWND w : {onSecondary_->window(), across_->window()}) {
    RECT r;
    GetWindowRect(w, &r);
    CoordinatorLock lock;
    EXPECT_TRUE(pHC->isPointInHostedRegion(r.left - screen.left, r.top - screen.top));
    EXPECT_TRUE(pHC->isPointInHostedRegion(r.right - screen.left - 1, r.bottom - screen.top - 1));
    EXPECT_FALSE(pHC->isPointInHostedRegion(r.left - screen.left - 1, r.top - screen.top));
  }
  long hosted = 0;
  EXPECT_TRUE(session().runUntil(3000, [&] { return session().differingFromScreen() == 0; }))
      << session().differingFromScreen(&hosted) << " of " << hosted << " hosted pixels differ";
  EXPECT_EQ(session().settledDifferenceFromXDisplay(&hosted), 0)
      << session().whereDifferent() << " of " << hosted << " hosted pixels";
  long area = 0;  // the two windows, neither covering the other
  for (HWND w : {onSecondary_->window(), across_->window()}) {
    RECT r;
    GetWindowRect(w, &r);
    area += (r.right - r.left) * (r.bottom - r.top);
  }
  EXPECT_EQ(hosted, area);
  session().savePictures(std::string("monitor-") + layout_->name);
}

TEST_F(DisplayLayoutTest, PointerPositionsArriveTranslated) {
  const RECT screen = virtualScreenRect();
  RECT r, a;
  GetWindowRect(onSecondary_->window(), &r);
  GetWindowRect(across_->window(), &a);
  const POINT points[] = {{r.left + 40, r.top + 60},
                          {r.right - 30, r.bottom - 20},
                          {a.left + 20, a.top + 30},
                          {a.right - 20, a.bottom - 20}};
  for (const POINT& p : points) {
    const size_t from = session().log.size();
    SetCursorPos(p.x, p.y);
    const int x = p.x - screen.left, y = p.y - screen.top;
    EXPECT_TRUE(session().runUntil(2000,
                                   [&] {
                                     for (const Packet& m :
                                          session().ofType(VGP_POINTER_POSITION, from)) {
                                       if (get16(m, 1) == x && get16(m, 3) == y) return true;
                                     }
                                     return false;
                                   }))
        << "no pointer position (" << x << ", " << y << ") for screen (" << p.x << ", " << p.y
        << ")";
  }
}

TEST_F(DisplayLayoutTest, RemoteClicksLandOnTheWindowUnderTheViewerPoint) {
  session().permitRemoteControl();
  HWND secondary = onSecondary_->window();
  EXPECT_TRUE(session().clickLandsOnCharacter(secondary, characterIndex(editOf(secondary), 2, 12)));
  // The notepad across both monitors: a character over each.
  HWND across = across_->window();
  RECT edit;
  GetWindowRect(editOf(across), &edit);
  bool clicked[2] = {false, false};  // over the second monitor, over the primary
  for (int line = 0; line < 24; line += 2) {
    for (int column : {6, 52}) {
      const int index = characterIndex(editOf(across), line, column);
      const POINT at = characterPoint(editOf(across), index);
      bool& done = clicked[PtInRect(&layout_->secondary, at) ? 0 : 1];
      if (done || !PtInRect(&edit, at)) continue;
      done = true;
      EXPECT_TRUE(session().clickLandsOnCharacter(across, index));
    }
  }
  EXPECT_TRUE(clicked[0] && clicked[1]);
}

TEST_F(DisplayLayoutTest, ScreenAreaOnTheSecondMonitorIsSharedExactly) {
  const RECT screen = virtualScreenRect();
  host()->unshareApp(onSecondary_->window());
  host()->unshareApp(across_->window());
  const RECT& s = layout_->secondary;
  // Over the notepad on that monitor and beyond it.
  const RECT area = {s.left + 37, s.top + 29, s.left + 711, s.top + 533};
  char title[] = "area";
  ASSERT_TRUE(host()->shareSSA(area.left, area.top, area.right, area.bottom, title));
  const RECT expected = {area.left - screen.left, area.top - screen.top, area.right - screen.left,
                         area.bottom - screen.top};
  EXPECT_TRUE(session().runUntil(5000, [&] {
    std::vector<XRect> rects = session().hostedRects();
    return rects.size() == 1 && EqualRect(&rects[0], &expected);
  }));
  session().settle();
  long hosted = 0;
  EXPECT_TRUE(session().runUntil(3000, [&] { return session().differingFromScreen() == 0; }));
  EXPECT_EQ(session().settledDifferenceFromXDisplay(&hosted), 0) << session().whereDifferent();
  EXPECT_EQ(hosted, long{area.right - area.left} * (area.bottom - area.top));
  // Exactly the area: the viewer shows nothing shared around it.
  const ViewerPicture& v = session().viewer;
  for (POINT p : {POINT{expected.left - 1, expected.top}, POINT{expected.right, expected.top},
                  POINT{expected.left, expected.top - 1}, POINT{expected.left, expected.bottom}}) {
    EXPECT_NE(v.state(p.x, p.y), ViewerPixelState::kShared) << p.x << ", " << p.y;
  }
  EXPECT_TRUE(host()->unshareSSA());
}

}  // namespace
}  // namespace displaytest
