// The real host.dll with the real HostingPanel.dll beside it, driven as the meeting client and
// the sharing user drive them: Wine's notepad is shared after it is picked from the application
// list, and again after it is pointed at; the viewers' task list names it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "desktop_helpers.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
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
    driver.launch();
    driver.start(1);
    ASSERT_TRUE(driver.waitForEngine());
    exports.NotifyConnectionStatus(kConnected, 0);
    ASSERT_TRUE(waitUntil([] {
      return findProcessWindow("ZELT Hosting Menu") != nullptr ||
             FindWindowA("ZELT Hosting Menu", nullptr) != nullptr;
    }));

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

}  // namespace
