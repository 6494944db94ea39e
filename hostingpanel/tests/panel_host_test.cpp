// The real host.dll with the real HostingPanel.dll beside it, driven as the meeting client and
// the sharing user drive them: Wine's notepad is shared after it is picked from the application
// list, and again after it is pointed at; the viewers' task list names it.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "desktop_helpers.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
#include "message_summary.h"
#include "test_windows.h"

namespace {

// The visible dialog of this process that holds the application list.
HWND findListDialog() {
  HWND found = nullptr;
  for (HWND w = GetTopWindow(nullptr); w && !found; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(w) && GetDlgItem(w, 20000)) found = w;
  }
  return found;
}

// Picks the command from the showing popup menu with the keyboard, as a person would.
bool chooseMenuCommand(HWND popup, UINT command) {
  auto menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
  int downs = 0;
  for (const MenuItem& item : readMenu(menu)) {
    if (item.separator || item.greyed) continue;
    ++downs;
    if (item.id == command && !item.popup) {
      for (int i = 0; i < downs; ++i) pressKey(VK_DOWN);
      pressKey(VK_RETURN);
      return true;
    }
  }
  return false;
}

bool taskListNames(const std::vector<HostDriver::Packet>& packets, const std::string& title) {
  for (const HostDriver::Packet& p : packets) {
    if (p.empty() || p[0] != 0x45) continue;
    if (describeVgpMessage(p.data(), p.size()).find(title) != std::string::npos) return true;
  }
  return false;
}

// Starts the engine through driver, tells it it is connected and waits for the panel's menu
// window; false when something did not come up.
bool startConnected(HostDriver& driver, const HostExports& exports) {
  driver.launch();
  driver.start(1);
  if (!driver.waitForEngine()) return false;
  exports.NotifyConnectionStatus(kConnected, 0);
  return waitUntil([] {
    return findProcessWindow("ZELT Hosting Menu") != nullptr ||
           FindWindowA("ZELT Hosting Menu", nullptr) != nullptr;
  });
}

TEST(PanelWithHostTest, NotepadSharedFromTheListAndByPointing) {
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  SetWindowPos(notepad.window(), HWND_TOP, 100, 100, 400, 300, SWP_SHOWWINDOW);
  char title[64] = {};
  GetWindowTextA(notepad.window(), title, sizeof(title));
  ASSERT_GT(strlen(title), 0u);

  HMODULE host = LoadLibraryA("host.dll");
  ASSERT_NE(host, nullptr);
  HostExports exports;
  ASSERT_TRUE(exports.resolve(host));
  {
    HostDriver driver(exports);
    ASSERT_TRUE(startConnected(driver, exports));

    // From the list: the first entry of the menu, then a double click on notepad's row.
    exports.ShowContextMenu();
    HWND popup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (popup = findPopupMenuWindow()) != nullptr; }));
    ASSERT_TRUE(chooseMenuCommand(popup, IDM_SHARE_APP_2));
    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = findListDialog()) != nullptr; }));
    HWND box = GetDlgItem(dialog, 20000);
    int row = static_cast<int>(SendMessageA(box, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(title)));
    ASSERT_GE(row, 0) << "notepad is not offered";
    RECT item{};
    SendMessageA(box, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(box, &centre);
    clickAt(centre.x, centre.y, true);
    EXPECT_TRUE(driver.waitFor([&](const auto& packets) { return taskListNames(packets, title); }))
        << "notepad was not shared from the list";
    EXPECT_TRUE(waitUntil([] { return findListDialog() == nullptr; }));

    // Stop sharing, then point at it: the second entry, then a click into notepad.
    exports.ExternalRequest(HCM_UNSHARE_ALL, 0);
    Sleep(300);
    driver.clearPackets();
    exports.ShowContextMenu();
    ASSERT_TRUE(waitUntil([&] { return (popup = findPopupMenuWindow()) != nullptr; }));
    ASSERT_TRUE(chooseMenuCommand(popup, IDM_SHARE_APP));
    ASSERT_TRUE(waitUntil([] { return findProcessWindow("ZELT Overlay") != nullptr; }));
    Sleep(100);
    clickAt(300, 250);
    EXPECT_TRUE(driver.waitFor([&](const auto& packets) { return taskListNames(packets, title); }))
        << "notepad was not shared by pointing";
    EXPECT_EQ(findProcessWindow("ZELT Overlay"), nullptr);
    ASSERT_TRUE(driver.stop());
  }
  EXPECT_EQ(FindWindowA("ZELT Hosting Menu", nullptr), nullptr)
      << "the menu window outlived the panel";
  FreeLibrary(host);
}

// Milliseconds a call takes.
template <typename F>
DWORD timed(F call) {
  DWORD start = GetTickCount();
  call();
  return GetTickCount() - start;
}

// Runs call on a thread of its own; true when it returned within ms. A call that blocks goes on
// in the background: its future waits for it when the caller lets it go.
template <typename F>
bool returnsWithin(DWORD ms, F call, std::vector<std::future<void>>& pending) {
  pending.push_back(std::async(std::launch::async, call));
  return pending.back().wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// The user drags out a screen area for as long as they like: the engine goes on meanwhile, and a
// disconnection or a ShutDown during the drag ends it cleanly, the selection with it.
TEST(PanelWithHostTest, AreaSelectionNeitherStallsNorOutlivesTheEngine) {
  HMODULE host = LoadLibraryA("host.dll");
  ASSERT_NE(host, nullptr);
  HostExports exports;
  ASSERT_TRUE(exports.resolve(host));
  struct Ending {
    const char* name;
    std::function<void()> end;
  };
  const Ending endings[] = {
      {"disconnection", [&] { exports.NotifyConnectionStatus(kDisconnected, 0); }},
      {"ShutDown", [&] { exports.ShutDown(); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    HostDriver driver(exports);
    ASSERT_TRUE(startConnected(driver, exports));
    // The desktop is shared, so that packets flow while the pointer moves.
    // (Asked again until the connection report, handled on the engine's thread, lets it through.)
    bool flowing = false;
    for (int i = 0; i < 10 && !flowing; ++i) {
      exports.ExternalRequest(HCM_SHARE_DESKTOP, 0);
      flowing = driver.waitFor([](const auto& packets) { return !packets.empty(); }, 300);
    }
    ASSERT_TRUE(flowing);

    // The menu's command, as the menu window forwards it.
    HWND engineWindow = exports.GetHCHandle()->getHwnd();
    PostMessageA(engineWindow, WM_COMMAND, IDM_SHARE_SSA, 0);
    HWND overlay = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (overlay = findProcessWindow("ZELT Overlay")) != nullptr; }));
    Sleep(100);
    SetCursorPos(200, 150);
    moveMouseTo(200, 150);
    mouseButton(true);
    moveMouseTo(300, 250);
    driver.clearPackets();
    const DWORD prompt = 300;
    std::vector<std::future<void>> calls;
    EXPECT_TRUE(returnsWithin(
        prompt, [&] { exports.ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0); }, calls));
    EXPECT_TRUE(returnsWithin(
        prompt,
        [&] {
          driver.put({0x47, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
        },
        calls));
    EXPECT_TRUE(returnsWithin(
        prompt, [&] { exports.FreePacket(0); }, calls));
    for (int step = 1; step <= 5; ++step) moveMouseTo(300 + 20 * step, 250 + 10 * step);
    EXPECT_TRUE(driver.waitFor([](const auto& packets) { return !packets.empty(); }, 1500))
        << "no packets during the drag";
    EXPECT_TRUE(IsWindow(overlay)) << "the selection is still under way";

    EXPECT_TRUE(returnsWithin(prompt, ending.end, calls));
    moveMouseTo(420, 320);
    mouseButton(false);
    calls.clear();
    EXPECT_TRUE(waitUntil([&] { return driver.endedCount() > 0; }, 10000))
        << "the engine did not end";
    EXPECT_TRUE(waitUntil([] { return findProcessWindow("ZELT Overlay") == nullptr; }));
    EXPECT_LT(timed([&] { EXPECT_TRUE(driver.stop()); }), 2000u);
    EXPECT_EQ(FindWindowA("ZELT Hosting Menu", nullptr), nullptr);
  }
  FreeLibrary(host);
}

}  // namespace
