// The context menu as the user meets it: opened from the icon's events, built from the sharing
// state, its commands forwarded to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "hcm_messages.h"
#include "menu_thread.h"
#include "panel_fixture.h"
#include "screen_shot.h"

namespace {

using MenuTest = PanelTest;

// The sharing state of one case, as flags.
enum : unsigned {
  // kDesktop counts only together with kArea, as it merely chooses the title of the shared area.
  kStarted = 1,           // hosting started
  kArea = 2,              // a screen area is shared
  kDesktop = 4,           // ... titled as the desktop
  kDesktopOffered = 8,    // sharing the desktop or an area may be offered
  kRemoteOffered = 16,    // the remote-control command may be offered
  kRemotePermitted = 32,  // remote control is permitted
  kStatisticsOffered = 64,
};

// The ids are listed in menu order and compared as a whole, so a missing, extra or misplaced entry
// fails the case.
struct MenuCase {
  const char* name;
  unsigned state;
  int depth;
  std::vector<int> ids;      // -1 for the stop-sharing popup
  std::vector<int> greyed;   // ids shown greyed
  std::vector<int> checked;  // ids shown checked
};

TEST_F(MenuTest, EntriesPerState) {
  // The depth decides the colour entry: 24 shows IDM_TOGGLE_COLOR_DEPTH checked, 8 shows it
  // unchecked, and 0 puts IDM_TOGGLE_OVERPAINT in its place. Remote control is greyed for a shared
  // area but enabled and checked for the desktop, though both cases permit it.
  const MenuCase cases[] = {
      {"nothing shared or offered", 0, 8, {IDM_SHARE_APP_2, IDM_SHARE_APP}, {}, {}},
      {"screen area shared, everything offered",
       kStarted | kArea | kDesktopOffered | kRemoteOffered | kRemotePermitted | kStatisticsOffered,
       24,
       {IDM_SHARE_APP_2, IDM_SHARE_DESKTOP, IDM_SHARE_SSA, IDM_SHARE_APP, -1,
        IDM_TOGGLE_COLOR_DEPTH, 16007, IDM_TOGGLE_REMOTE_CONTROL, 16009, IDM_TOGGLE_STATS,
        IDM_UNSHARE_ALL},
       {IDM_SHARE_APP_2, IDM_SHARE_DESKTOP, IDM_SHARE_SSA, IDM_SHARE_APP,
        IDM_TOGGLE_REMOTE_CONTROL},
       {IDM_TOGGLE_COLOR_DEPTH}},
      {"desktop shared, remote control permitted",
       kStarted | kArea | kDesktop | kRemoteOffered | kRemotePermitted,
       8,
       {IDM_SHARE_APP_2, IDM_SHARE_APP, -1, IDM_TOGGLE_COLOR_DEPTH, 16007,
        IDM_TOGGLE_REMOTE_CONTROL, 16009, IDM_UNSHARE_ALL},
       {IDM_SHARE_APP_2, IDM_SHARE_APP},
       {IDM_TOGGLE_REMOTE_CONTROL}},
      {"applications shared, no colour choice",
       kStarted,
       0,
       {IDM_SHARE_APP_2, IDM_SHARE_APP, -1, IDM_TOGGLE_OVERPAINT, 16007, IDM_UNSHARE_ALL},
       {},
       {IDM_TOGGLE_OVERPAINT}},
      {"statistics offered before sharing",
       kRemoteOffered | kStatisticsOffered,
       24,
       {IDM_SHARE_APP_2, IDM_SHARE_APP, 16007, IDM_TOGGLE_STATS},
       {},
       {}},
  };
  startPanel();
  // One panel goes through all the cases, so each pass sets every flag, on or off; otherwise the
  // state of the case before would show in the menu.
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    (c.state & kStarted) ? panel_->notifyHostingStarted() : panel_->notifyHostingStopped();
    host_.ssaDefined = (c.state & kArea) != 0;
    // A shared desktop and a shared area both set ssaDefined; the title is all that tells them
    // apart here.
    snprintf(host_.ssaTitle, sizeof(host_.ssaTitle), "%s",
             (c.state & kDesktop) ? panel_->desktopTitle() : panel_->ssaTitle());
    panel_->setShareDesktopOrScreen((c.state & kDesktopOffered) != 0);
    panel_->setPermitRemoteControl((c.state & kRemoteOffered) != 0);
    (c.state & kRemotePermitted) ? panel_->notifyPermitRemoteControl()
                                 : panel_->notifyRefuseRemoteControl();
    panel_->setViewStatistics((c.state & kStatisticsOffered) != 0);
    panel_->setHostingColorDepth(c.depth);
    std::vector<MenuItem> items = openMenu();
    EXPECT_EQ(menuIds(items), c.ids);
    for (const MenuItem& item : items) {
      // The stop-sharing popup is written as -1 in the lists, so its item is mapped to that before
      // the look-ups.
      int id = item.popup ? -1 : static_cast<int>(item.id);
      bool greyed = std::find(c.greyed.begin(), c.greyed.end(), id) != c.greyed.end();
      bool checked = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
      // Checked in both directions: an entry that is not in the greyed list must be enabled, and
      // likewise for check marks.
      EXPECT_EQ(item.greyed, greyed) << id;
      EXPECT_EQ(item.checked, checked) << id;
      if (!item.separator) {
        EXPECT_FALSE(item.text.empty()) << id;
      }
    }
    // Only the second case, with 11 ids, is longer than 8, so one picture is taken, of the fullest
    // menu.
    if (c.ids.size() > 8) saveScreenshot("context_menu");
    closePopupMenu();
    // The flag falls on the menu thread some time after the popup closes. A request made before
    // that is ignored, and the next case would wait for a menu that never comes.
    ASSERT_TRUE(waitUntil([] { return !panel::menuThread().contextMenuShowing.load(); }));
  }
}

TEST_F(MenuTest, RightClickBeforeTheMenuWindowIsNotLost) {
  // Built by hand, since startPanel would call setResourceDll at once and leave no moment without
  // a menu thread. The host needs its panel pointer already, to pass the replayed click back.
  panel_ = std::make_unique<HostingPanelZELT>(&host_);
  host_.panel = panel_.get();
  panel_->showContextMenu();  // no menu thread yet
  EXPECT_EQ(findPopupMenuWindow(), nullptr);
  char fileName[] = "";
  panel_->setResourceDll(fileName);
  // The menu thread replays the click through the host's window, which asks for the menu again.
  ASSERT_TRUE(waitUntil([] { return findPopupMenuWindow() != nullptr; }));
  auto replays = host_.postedOf(HCM_USER_EVENT);
  // One early click gives exactly one replay, in the form the tray icon itself uses: the icon's id
  // and the mouse message.
  ASSERT_EQ(replays.size(), 1u);
  EXPECT_EQ(replays[0].first, static_cast<WPARAM>(kHostingTrayIconId));
  EXPECT_EQ(replays[0].second, WM_RBUTTONDOWN);
  auto ignored = host_.postedOf(HCM_IGNORE_CLASS);
  ASSERT_EQ(ignored.size(), 1u);
  // The message names the menu window's class by its atom.
  EXPECT_EQ(ignored[0].first, static_cast<WPARAM>(GetClassLongPtrA(menuWindow(), GCW_ATOM)));
}

TEST_F(MenuTest, SecondClickWhileShowingAndClicksWhileReconnectingDoNothing) {
  startPanel();
  ASSERT_FALSE(openMenu().empty());
  // Both requests arrive while the menu shows and must be dropped, not queued until it closes.
  panel_->showContextMenu();
  panel_->executeDefaultCommand();
  closePopupMenu();
  // That nothing appears can only be shown by waiting; a queued request would open its menu within
  // this time.
  pumpFor(300);
  EXPECT_EQ(findPopupMenuWindow(), nullptr) << "a second menu followed the first";

  panel_->notifyReconnecting();
  panel_->showContextMenu();
  panel_->showInfoWindow();
  pumpFor(300);
  EXPECT_EQ(findPopupMenuWindow(), nullptr);
  // Ends the blocked state, and the menu opens again. This also shows that the empty screen above
  // came from the reconnecting state and not from a broken menu.
  panel_->notifyReconnected();
  EXPECT_FALSE(openMenu().empty());
}

TEST_F(MenuTest, ChosenCommandsReachTheHostsWindow) {
  startPanel([](HostingPanelZELT& p) { p.setViewStatistics(1); });
  struct Pick {
    int downs;  // key presses from the top
    int command;
  };
  for (Pick pick : {Pick{0, IDM_SHARE_APP_2}, Pick{1, IDM_SHARE_APP}, Pick{2, IDM_TOGGLE_STATS}}) {
    SCOPED_TRACE(pick.command);
    // Lets the checks below take the first WM_COMMAND as the one of this pick.
    host_.posted.clear();
    ASSERT_FALSE(openMenu().empty());
    SetForegroundWindow(findPopupMenuWindow());
    // A freshly opened menu has nothing highlighted, so the first press lands on the top entry.
    // That is why the loop runs downs + 1 times: for IDM_SHARE_APP, downs is 1 and two presses
    // reach the second entry.
    for (int i = 0; i <= pick.downs; ++i) pressKey(VK_DOWN);
    pressKey(VK_RETURN);
    ASSERT_TRUE(waitUntil([&] { return !host_.postedOf(WM_COMMAND).empty(); }));
    // The low word of WM_COMMAND's wParam holds the command id.
    EXPECT_EQ(LOWORD(host_.postedOf(WM_COMMAND)[0].first), pick.command);
    EXPECT_FALSE(host_.postedOf(WM_MENUSELECT).empty()) << "highlights go to the host too";
    ASSERT_TRUE(waitUntil([] { return !panel::menuThread().contextMenuShowing.load(); }));
  }
}

// The text a menu shows for an item's text: "&&" is one "&", a single "&" marks the access key
// and is not shown.
std::string shownMenuText(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

TEST_F(MenuTest, StopSharingSubmenuWrapsIntoColumnsAndNamesUntitledWindows) {
  // Titles with "&" show as they are.
  const std::map<int, std::string> ampersands = {
      {5, "R&D plan.txt - Notepad"}, {6, "Q&&A &"}, {7, std::string(63, '&')}};
  std::vector<std::unique_ptr<TestWindow>> windows;
  for (int i = 0; i < 30; ++i) {
    char title[80];
    snprintf(title, sizeof(title), i == 3 ? "" : "Shared %02d", i);
    if (ampersands.count(i)) snprintf(title, sizeof(title), "%s", ampersands.at(i).c_str());
    windows.push_back(std::make_unique<TestWindow>(title, 10 + i, 10 + i, 120, 80));
    host_.addShared(windows.back()->get());
  }
  startPanel();
  panel_->notifyHostingStarted();
  std::vector<MenuItem> items = openMenu();
  ASSERT_FALSE(items.empty());
  std::vector<MenuItem> submenu = readMenu(panel_->unshareMenu());
  ASSERT_EQ(submenu.size(), 30u);
  for (size_t i = 0; i < submenu.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(submenu[i].id, i + 1);
    EXPECT_EQ(submenu[i].data, reinterpret_cast<ULONG_PTR>(windows[i]->get()));
    EXPECT_EQ(submenu[i].columnBreak, i == 25 || i == 50);
  }
  EXPECT_EQ(submenu[3].text, panel_->appList()->untitledName());
  EXPECT_EQ(submenu[4].text, "Shared 04");
  for (const auto& [index, title] : ampersands)
    EXPECT_EQ(shownMenuText(submenu[index].text), title);
  // The list is fetched again only after the host says it changed.
  closePopupMenu();
  int fetches =
      static_cast<int>(std::count(host_.calls.begin(), host_.calls.end(), "retrieveSharedAppList"));
  ASSERT_FALSE(openMenu().empty());
  closePopupMenu();
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "retrieveSharedAppList"), fetches);
  panel_->notifyAppListChange();
  ASSERT_TRUE(waitUntil([] { return !panel::menuThread().contextMenuShowing.load(); }));
  ASSERT_FALSE(openMenu().empty());
  EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "retrieveSharedAppList"),
            fetches + 1);
}

// A failure on the menu thread reaches the host only from the host's own next call: the host's
// setHCError takes the lock the host may hold while it waits for the menu thread.
TEST_F(MenuTest, MenuThreadFailuresReachTheHostOnItsOwnThread) {
  startPanel();
  // A handle whose menu is already destroyed makes showing it fail on the menu thread, which is
  // the failure this test needs.
  HMENU gone = CreatePopupMenu();
  DestroyMenu(gone);
  PostMessageA(menuWindow(), HPM_SHOW_MENU, reinterpret_cast<WPARAM>(gone), 0);
  pumpFor(300);
  // The failure has happened by now but is held back, as the host has not called the panel since.
  EXPECT_TRUE(host_.errors.empty());
  // Any call the host makes would be a natural carrier; this one hands the held failure over on
  // the calling thread, which the thread id below confirms.
  panel_->showCursor();
  ASSERT_EQ(host_.errors.size(), 1u);
  EXPECT_EQ(host_.errors[0].className, "HostingPanelZELT");
  EXPECT_EQ(host_.errors[0].thread, GetCurrentThreadId());
  EXPECT_NE(host_.errors[0].code, 0);
}

}  // namespace
