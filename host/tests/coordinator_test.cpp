// The coordinator with a panel that records every call (HostingPanel.dll of this folder), the
// engine linked in and this thread as the application thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"
#include "vgp/vgp_messages.h"

namespace {

using Packet = std::vector<uint8_t>;

// Reads the recording panel's log through its exported function: a first call without a buffer
// gives the size, a second fills the string. If the export is not found, the returned text says so
// and appears in the failure output of tests that print the log.
std::string panelLog() {
  HMODULE panel = GetModuleHandleA("HostingPanel.dll");
  auto copy = reinterpret_cast<int (*)(char*, int)>(
      reinterpret_cast<void*>(GetProcAddress(panel, "RP_CopyLog")));
  if (!copy) return "(no recording panel)";
  std::string log(static_cast<size_t>(copy(nullptr, 0)), '\0');
  copy(log.data(), static_cast<int>(log.size()));
  // Cuts the string at its first NUL, so the terminator and any unused space do not become part of
  // the log.
  log.resize(strlen(log.c_str()));
  return log;
}

// Lets a test look only at calls made after this point; does nothing if the panel lacks the
// export.
void clearPanelLog() {
  auto clear = reinterpret_cast<void (*)()>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("HostingPanel.dll"), "RP_ClearLog")));
  if (clear) clear();
}

class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LaunchTexts texts;
    texts[3] = "Host \xe9";  // host identifier, Latin é
    HostDriver(linkedExports()).launch(texts);
    pull();
    ASSERT_NE(pHC, nullptr);
    clearPanelLog();
  }
  void TearDown() override {
    for (HWND w : windows_) DestroyWindow(w);
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
  }
  void pull() { pullOnce(&packets_); }
  // Lets the engine handle everything posted so far, keeping the packets it sends.
  void settle() { settleEngine(&packets_); }
  void connect() {
    NotifyConnectionStatus(kConnected, 0);
    settle();
  }
  std::vector<Packet> packetsOf(uint8_t type) {
    std::vector<Packet> found;
    for (const Packet& p : packets_) {
      if (!p.empty() && p[0] == type) found.push_back(p);
    }
    return found;
  }
  HWND window(const std::string& title) {
    WindowOptions options;
    options.title = title;
    HWND w = createTestWindow(options);
    windows_.push_back(w);
    return w;
  }
  static uint32_t handleOf(HWND w) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)); }
  static Packet taskList(const std::vector<std::pair<HWND, std::string>>& entries) {
    Packet p = {0x45, 0, static_cast<uint8_t>(entries.size())};
    for (const auto& [w, title] : entries) {
      uint32_t h = handleOf(w);
      // Byte by byte: GCC 12 at -O3 for i686 takes the range inserts for overflows.
      for (uint8_t b : {static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
                        static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), uint8_t{0},
                        static_cast<uint8_t>(title.size())}) {
        p.push_back(b);
      }
      for (char c : title) p.push_back(static_cast<uint8_t>(c));
    }
    return p;
  }

  std::vector<Packet> packets_;
  std::vector<HWND> windows_;
};

TEST_F(CoordinatorTest, SharingNotepadSendsIdentifierAndTaskList) {
  Notepad notepadProcess;
  HWND notepad = notepadProcess.window();
  ASSERT_NE(notepad, nullptr);
  char title[64];
  GetWindowTextA(notepad, title, sizeof(title));

  // Sharing is refused until the connection is up; the same call succeeds after connect().
  EXPECT_FALSE(pHC->shareApp(notepad, true)) << "not connected yet";
  connect();
  ASSERT_TRUE(pHC->shareApp(notepad, true));
  // The list goes out once the tracker looks at the desktop again (at the latest after 1.5 s).
  // A list that found no buffer is sent again by the output cycle (checkForChanges).
  for (DWORD until = GetTickCount() + 3000;
       packetsOf(0x45).empty() && static_cast<int32_t>(until - GetTickCount()) > 0;) {
    // Waits for window messages, but at most 50 ms, so the engine's timers get their turn without
    // a busy loop.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    settle();
    pHC->checkForChanges();
  }
  ASSERT_EQ(packetsOf(0x44).size(), 1u);
  // The length 7 counts bytes, not characters: five for "Host " and two for the accented letter.
  EXPECT_EQ(packetsOf(0x44)[0], (Packet{0x44, 0, 7, 'H', 'o', 's', 't', ' ', 0xC3, 0xA9}));
  ASSERT_EQ(packetsOf(0x45).size(), 1u);
  EXPECT_EQ(packetsOf(0x45)[0], taskList({{notepad, title}}));
  EXPECT_NE(panelLog().find("notifyHostingStarted"), std::string::npos);

  // Nothing changed: the same list is not sent again.
  pHC->sendTaskList();
  pHC->checkForChanges();
  settle();
  EXPECT_EQ(packetsOf(0x45).size(), 1u);

  notepadProcess.end();
  pHC->unshareAll();
  settle();
}

TEST_F(CoordinatorTest, ReconnectingSharesAgainWhatIsUnchanged) {
  // Two threads give two separately tracked tasks, so one can be restored while the other is
  // dropped.
  WindowThread first, second;
  WindowOptions options;
  options.title = "stays";
  HWND stays = first.create(options);
  options.title = "renamed later";
  HWND renamed = second.create(options);
  connect();
  ASSERT_TRUE(pHC->shareApp(stays, false));
  ASSERT_TRUE(pHC->shareApp(renamed, false));
  settle();
  ASSERT_EQ(coordinatorParts().taskTracker()->taskCount(), 2);

  NotifyConnectionStatus(kReconnecting, 0);
  settle();
  // Reconnecting empties the tracker at once; what was shared is remembered elsewhere until the
  // connection is back.
  EXPECT_EQ(coordinatorParts().taskTracker()->taskCount(), 0);
  EXPECT_FALSE(coordinatorParts().isHostingStarted());
  EXPECT_TRUE(pHC->unshareApp(stays)) << "while reconnecting: true, nothing done";
  EXPECT_FALSE(pHC->shareApp(stays, false));
  // The new title makes this window differ from what was shared. The wait that follows is longer
  // than the 1.5 s between looks, so the tracker has seen the change before the reconnect.
  SetWindowTextA(renamed, "a new title");
  // While nothing is shared the tracker looks at the desktop again every 1.5 s.
  for (DWORD until = GetTickCount() + 2000; static_cast<int32_t>(until - GetTickCount()) > 0;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    settle();
  }
  NotifyConnectionStatus(kReconnected, 0);
  settle();
  // Only the window with the unchanged title comes back; the renamed one would have to be shared
  // again by the user.
  EXPECT_EQ(coordinatorParts().taskTracker()->taskCount(), 1);
  EXPECT_TRUE(pHC->isWindowTaskTracked(stays));
  EXPECT_FALSE(pHC->isWindowTaskTracked(renamed));
  std::string log = panelLog();
  EXPECT_LT(log.find("notifyReconnecting"), log.find("notifyReconnected"));
  // Each window is destroyed through the thread that created it, which is why these two are not
  // left to TearDown.
  first.destroy(stays);
  second.destroy(renamed);
  pHC->unshareAll();
  settle();
}

TEST_F(CoordinatorTest, ColourDepthToggleTellsThePanel) {
  // Mode 1 goes with a depth of 8 and mode 3 with 24; two toggles end where they began.
  EXPECT_EQ(coordinatorParts().colorMode(), 1);
  PostMessageA(pHC->getHwnd(), WM_COMMAND, IDM_TOGGLE_COLOR_DEPTH, 0);
  settle();
  EXPECT_EQ(coordinatorParts().colorMode(), 3);
  PostMessageA(pHC->getHwnd(), WM_COMMAND, IDM_TOGGLE_COLOR_DEPTH, 0);
  settle();
  EXPECT_EQ(coordinatorParts().colorMode(), 1);
  std::string log = panelLog();
  size_t first = log.find("setHostingColorDepth(24)");
  ASSERT_NE(first, std::string::npos);
  // The search starts at the first match, so 8 must be reported after 24.
  EXPECT_NE(log.find("setHostingColorDepth(8)", first), std::string::npos);
}

TEST_F(CoordinatorTest, ConfParametersReachThePanelInOrder) {
  LaunchTexts texts;
  texts[7] = "Res.dll";
  texts[13] = "1";  // hideIcon
  texts[17] = "24";
  HostDriver(linkedExports()).launch(texts);
  // The engine from SetUp was launched with other texts, so it has to end before a new one can
  // take these from the start. The log is cleared between the second launch and the pull, leaving
  // the calls made while that engine is built.
  ASSERT_TRUE(shutDownEngine());
  HostDriver(linkedExports()).launch(texts);
  clearPanelLog();
  pull();
  settle();
  // Searched as one string, so the seven calls must follow each other directly and in this order.
  // hideIcon "1" reaches the panel inverted, as setDisplayIcon(0).
  EXPECT_NE(panelLog().find("setOverpaintObscured(1)\nsetShareDesktopOrScreen(1)\n"
                            "setDisplayIcon(0)\nsetResourceDll(Res.dll)\nsetViewStatistics(1)\n"
                            "setPermitRemoteControl(1)\nsetHostingColorDepth(8)\n"),
            std::string::npos)
      << panelLog();
}

TEST_F(CoordinatorTest, ShareScreenAreaClipsToTheScreen) {
  connect();
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // A requested rectangle with the expected outcome: whether it is accepted, whether it counts as
  // the whole desktop, and the area left after clipping. A corner at -10,-10 clips to 0,0 and is
  // still the desktop; a left edge of 10 is not. An area starting at the screen's width has
  // nothing left, and a right edge of 40 before a left edge of 50 is refused.
  struct Case {
    int left, top, right, bottom;
    bool shared, desktop;
    RECT area;
  } cases[] = {
      {0, 0, 32000, 32000, true, true, {0, 0, width, height}},
      {-10, -10, width, height, true, true, {0, 0, width, height}},
      {10, 0, width, height, true, false, {10, 0, width, height}},
      {width, 0, 32000, 100, false, false, {}},
      {50, 100, 40, 200, false, false, {}},
  };
  for (const Case& c : cases) {
    // The left edge differs in every row, so it is enough to tell which row failed.
    SCOPED_TRACE(c.left);
    char title[] = "DESKTOP";
    EXPECT_EQ(pHC->shareSSA(c.left, c.top, c.right, c.bottom, title), c.shared);
    EXPECT_EQ(coordinatorParts().isDesktopShared(), c.desktop);
    EXPECT_EQ(pHC->isSSADefined(), c.shared);
    if (c.shared) {
      int l, t, r, b;
      HWND pseudo;
      ASSERT_TRUE(pHC->retrieveSSAData(l, t, r, b, pseudo));
      // The area has no window of its own; the fixed value 1 takes the place of a handle.
      EXPECT_EQ(pseudo, reinterpret_cast<HWND>(1));
      EXPECT_EQ((RECT{l, t, r, b}.right), c.area.right);
      EXPECT_EQ(l, c.area.left);
      EXPECT_EQ(b, c.area.bottom);
      EXPECT_STREQ(pHC->getSSATitle(), "DESKTOP");
      // Ends the area before the next row, so that a refused row is checked with nothing shared.
      EXPECT_TRUE(pHC->unshareSSA());
      EXPECT_FALSE(coordinatorParts().isDesktopShared());
    }
    settle();
  }
  char title[] = "any";
  NotifyConnectionStatus(kReconnecting, 0);
  settle();
  // As with windows, sharing is refused while reconnecting, yet stopping reports success.
  EXPECT_FALSE(pHC->shareSSA(0, 0, 100, 100, title));
  EXPECT_TRUE(pHC->unshareSSA());
}

TEST_F(CoordinatorTest, RemoteControlPermissionAndTheScreenSaver) {
  // The screen saver setting belongs to the user's session and outlives the test, so it is saved
  // here and put back at the end.
  BOOL original = FALSE;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &original, 0);
  // Both starting states matter: a screen saver that was off must not be switched on when
  // permission is withdrawn.
  for (BOOL startActive : {TRUE, FALSE}) {
    SCOPED_TRACE(startActive);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, startActive, nullptr, 0);
    clearPanelLog();
    pHC->allowRemoteControl();  // posts the toggle
    settle();
    EXPECT_EQ(ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0), 1);
    BOOL active = TRUE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_FALSE(active);
    // Suppression is recorded only if the engine itself turned the screen saver off. When it was
    // already off, there is nothing to give back.
    EXPECT_EQ(coordinatorParts().isScreenSaverSuppressed(), startActive != FALSE);
    pHC->allowRemoteControl();  // already permitted: the panel hears it again, no toggle
    settle();
    EXPECT_EQ(ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0), 1);
    std::string log = panelLog();
    // The two calls must be adjacent in the log, one for each request, though only the first
    // changed the permission.
    EXPECT_NE(log.find("notifyPermitRemoteControl\nnotifyPermitRemoteControl"), std::string::npos)
        << log;
    ASSERT_FALSE(packetsOf(0x41).empty());
    // The second byte is 0 while remote control is permitted and 1 once it is withdrawn. The last
    // packet is the one to look at, because those of the first round are still kept in the second.
    EXPECT_EQ(packetsOf(0x41).back(), (Packet{0x41, 0}));
    pHC->disallowRemoteControl();
    settle();
    EXPECT_EQ(ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0), 0);
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_EQ(active, startActive) << "given back exactly as it was";
    EXPECT_EQ(packetsOf(0x41).back(), (Packet{0x41, 1}));
  }
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, original, nullptr, 0);
}

TEST_F(CoordinatorTest, StopSharingEntryResolvedOnlyAgainstTheLastHighlight) {
  connect();
  HWND a = window("entry one");
  HMENU menu = CreatePopupMenu();
  // The menu entry carries the window in its item data, so the engine can get from a highlighted
  // entry to the window it stands for.
  MENUITEMINFOA item{};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_ID | MIIM_DATA | MIIM_STRING;
  item.wID = 1;
  item.dwItemData = reinterpret_cast<ULONG_PTR>(a);
  char text[] = "entry one";
  item.dwTypeData = text;
  InsertMenuItemA(menu, 0, TRUE, &item);
  PostMessageA(pHC->getHwnd(), WM_COMMAND, 1, 0);  // nothing highlighted yet
  settle();
  EXPECT_EQ(panelLog().find("appSelectionComplete"), std::string::npos);
  // WM_MENUSELECT packs the entry's id in the low word and its flags in the high word, with the
  // menu as lParam. This gives the engine what it needs to resolve the command that follows.
  PostMessageA(pHC->getHwnd(), WM_MENUSELECT, MAKEWPARAM(1, MF_STRING),
               reinterpret_cast<LPARAM>(menu));
  // An id that was not highlighted must be ignored without losing the highlight, since the
  // matching command comes right after it.
  PostMessageA(pHC->getHwnd(), WM_COMMAND, 2, 0);  // not the highlighted one
  PostMessageA(pHC->getHwnd(), WM_COMMAND, 1, 0);
  settle();
  char expected[64];
  snprintf(expected, sizeof(expected), "appSelectionComplete(%p,2)", static_cast<void*>(a));
  std::string log = panelLog();
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  // First and last match are the same position, so the call was made exactly once.
  EXPECT_EQ(log.find("appSelectionComplete"), log.rfind("appSelectionComplete"));
  DestroyMenu(menu);
}

TEST_F(CoordinatorTest, SelectionResultsReachThePanelOnlyFromReadableMemory) {
  // Only the address travels in the message, so the memory must still be there when settle() lets
  // the engine read it.
  static int32_t rect[4] = {1, 2, 3, 4};
  // The lowest addresses of a Windows process are never mapped, so reading 0x10 would fault; the
  // engine has to drop this message and the null one and still handle the third.
  PostMessageA(pHC->getHwnd(), HCM_SSA_SELECTION, 0, 0x10);  // as from another process
  PostMessageA(pHC->getHwnd(), HCM_SSA_SELECTION, 0, 0);
  PostMessageA(pHC->getHwnd(), HCM_SSA_SELECTION, 0, reinterpret_cast<LPARAM>(rect));
  settle();
  std::string log = panelLog();
  EXPECT_NE(log.find("ssaSelectionComplete(1,2,3,4)"), std::string::npos) << log;
  EXPECT_EQ(log.find("ssaSelectionComplete"), log.rfind("ssaSelectionComplete"));
}

TEST_F(CoordinatorTest, WindowListsForThePanelAreOwnedCopies) {
  connect();
  HWND a = window("listed");
  ASSERT_TRUE(pHC->shareApp(a, false));
  settle();
  HostingWindowList* shared = nullptr;
  // At least one rather than exactly one: other windows of the same task may be in the list too,
  // so the test searches for its own.
  ASSERT_GE(pHC->retrieveSharedAppList(&shared), 1);
  ASSERT_NE(shared, nullptr);
  bool found = false;
  for (HostingWindow* w : *shared) found |= w->window() == a;
  EXPECT_TRUE(found);
  const auto& current = coordinatorParts().windowTracker()->currentList();
  for (HostingWindow* w : *shared) {
    // Compares addresses, not contents: no entry may be one of the tracker's own records, because
    // those can go away when the tracker renews its list while the panel still holds its copy.
    for (const auto& record : current) EXPECT_NE(w, record.get());
  }
  HostingWindowList* shareable = nullptr;
  EXPECT_GE(pHC->retrieveShareableAppList(&shareable), 1);
  // Windows offered for sharing must be top level; the list of shared windows above is not held to
  // that.
  for (HostingWindow* w : *shareable) EXPECT_TRUE(w->isTopLevel());
  pHC->unshareAll();
  settle();
}

}  // namespace
