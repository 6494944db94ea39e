// The panel's life: the library's exports, its resource library, and ending it while its menu
// or one of its dialogs is open.
#include <gtest/gtest.h>

#include "hcm_messages.h"
#include "panel_fixture.h"

namespace {

// Looks GetInstance up by name in the given module, so the panel comes from the DLL that was
// loaded and not from the HostingPanelZELT class linked into the test. A missing export gives
// null, which the tests assert on.
HostingPanel* loadPanel(HMODULE library, HCHIInterface* host) {
  // GetProcAddress returns a general function pointer; the step through void* lets it be cast to
  // the real signature without a warning about mismatched function types.
  auto getInstance = reinterpret_cast<GetInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "GetInstance")));
  return getInstance ? getInstance(host) : nullptr;
}

// Must run before FreeLibrary, because the panel's code lives in the library. The ASSERT leaves
// only this helper: a missing export marks the test as failed, but the caller goes on.
void releasePanel(HMODULE library, HostingPanel* panel) {
  auto releaseInstance = reinterpret_cast<ReleaseInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "ReleaseInstance")));
  ASSERT_NE(releaseInstance, nullptr);
  releaseInstance(panel);
}

TEST(PanelLibraryTest, ExportsAndALifeThroughThem) {
  HMODULE library = LoadLibraryA("HostingPanel.dll");
  ASSERT_NE(library, nullptr);
  // EXPECT and not ASSERT, so that one run names all the exports that are missing.
  for (const char* name :
       {"GetInstance", "ReleaseInstance", "COM_ReadRegistryString", "COM_ReadRegistryInt32",
        "COM_ReadRegistryBool", "COM_WriteRegistryString", "COM_WriteRegistryInt32",
        "COM_WriteRegistryBool", "COM_EnumRegistrySection", "COM_DeleteEntry"}) {
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
  FakeHost host;
  HostingPanel* panel = loadPanel(library, &host);
  ASSERT_NE(panel, nullptr);
  // The placeholder "<NULL>" stands until setResourceDll has loaded the resource library;
  // afterwards the name must be a real, non-empty one.
  EXPECT_STREQ(panel->getTitlelessWindowName(), "<NULL>");
  char fileName[] = "";
  panel->setResourceDll(fileName);
  EXPECT_STRNE(panel->getTitlelessWindowName(), "<NULL>");
  EXPECT_STRNE(panel->getTitlelessWindowName(), "");
  // The menu thread posts this message with the class of its window, so waiting for it makes the
  // release below meet a running menu thread and not one still starting.
  ASSERT_TRUE(waitUntil([&] { return !host.postedOf(HCM_IGNORE_CLASS).empty(); }));
  releasePanel(library, panel);
  // Releasing a null panel must do nothing; the error check below covers this call too.
  releasePanel(library, nullptr);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(FreeLibrary(library));
}

// A panel library whose folder holds no resource library asks the host to close hosting and
// otherwise stays quiet: no icon, no menu, nothing that fails later.
TEST(PanelLibraryTest, WithoutResourceLibraryHostingIsClosed) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  // GetTempPathA ends its result with a backslash, so the folder name is appended directly.
  std::string folder = std::string(temp) + "panel-alone";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string copy = folder + "\\HostingPanel.dll";
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof(exe));
  std::string original = exe;
  // Swaps the file name of the test program for the library's: C:\t\test.exe becomes
  // C:\t\HostingPanel.dll.
  original = original.substr(0, original.rfind('\\')) + "\\HostingPanel.dll";
  ASSERT_TRUE(CopyFileA(original.c_str(), copy.c_str(), FALSE));
  // The full path picks the copy, and the flag makes the loader look for its dependencies in the
  // copy's folder in place of the test program's.
  HMODULE library = LoadLibraryExA(copy.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(library, nullptr);
  {
    FakeHost host;
    HostingPanel* panel = loadPanel(library, &host);
    ASSERT_NE(panel, nullptr);
    host.panel = panel;
    char fileName[] = "";
    panel->setResourceDll(fileName);
    EXPECT_EQ(host.closeHostingCalls, 1);
    EXPECT_EQ(host.errors.size(), 2u) << "the requested and the default library";
    EXPECT_STREQ(panel->getTitlelessWindowName(), "<NULL>");
    // Each of these calls would normally show something or reach the menu thread. The pumping
    // after them gives a window that comes up late time to appear before the checks.
    panel->showContextMenu();
    panel->shareApp(IDM_SHARE_APP_2);
    panel->shareSSA();
    panel->toggleStatsWindow();
    panel->displayLatency(1, 2, 3);
    pumpFor(200);
    EXPECT_EQ(findPopupMenuWindow(), nullptr);
    // #32770 is the system's window class for dialogs.
    EXPECT_EQ(findProcessWindow("#32770"), nullptr);
    releasePanel(library, panel);
    host.panel = nullptr;
  }
  // A loaded DLL cannot be deleted and a folder must be empty to be removed, hence library, file,
  // folder in this order.
  EXPECT_TRUE(FreeLibrary(library));
  DeleteFileA(copy.c_str());
  RemoveDirectoryA(folder.c_str());
}

class ResourceLibraryTest : public PanelTest {};

TEST_F(ResourceLibraryTest, LoadedFromThePanelsOwnFolderOnly) {
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof(folder), folder);
  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  SetCurrentDirectoryA(temp);  // the panel must not look here
  struct Case {
    const char* name;
    bool refused;  // an error is reported and the default library is taken
  };
  // Bare file names are looked up beside the panel; a name with a path in it is refused even where
  // the file exists, as with user32.dll.
  for (Case c : {Case{"", false}, Case{"HostingPanelRes.dll", false}, Case{"Missing.dll", true},
                 Case{"..\\HostingPanelRes.dll", true},
                 Case{"C:\\windows\\system32\\user32.dll", true}, Case{"sub/x.dll", true}}) {
    SCOPED_TRACE(c.name);
    host_.errors.clear();
    // Built by hand because startPanel passes a file name of its own. The errors are cleared first
    // so that each case counts just its own.
    panel_ = std::make_unique<HostingPanelZELT>(&host_);
    std::string name = c.name;
    panel_->setResourceDll(name.data());
    ASSERT_NE(panel_->resources(), nullptr);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(panel_->resources(), path, sizeof(path));
    std::string loaded = path;
    // Holds for the refused names too, since the panel then falls back to the default library.
    EXPECT_EQ(loaded.substr(loaded.rfind('\\') + 1), "HostingPanelRes.dll");
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, sizeof(own));
    std::string ownPath = own;
    // The panel class is linked into the test program here, so the panel's own folder is the
    // program's folder.
    EXPECT_EQ(loaded.substr(0, loaded.rfind('\\')), ownPath.substr(0, ownPath.rfind('\\')));
    EXPECT_EQ(host_.closeHostingCalls, 0);
    EXPECT_TRUE(panel_->isIconShown());
    EXPECT_EQ(panel_->trayIcon().uID, static_cast<UINT>(kHostingTrayIconId));
    EXPECT_EQ(panel_->trayIcon().uCallbackMessage, static_cast<UINT>(HCM_USER_EVENT));
    EXPECT_EQ(panel_->trayIcon().hWnd, host_.getHwnd());
    EXPECT_NE(panel_->contextMenu(), nullptr);
    ASSERT_TRUE(waitUntil([] { return panel::menuThread().menuWindow.load() != nullptr; }));
    pumpFor(20);
    // A refused name costs one error and the default then loads. In the test without a resource
    // library the default fails as well, which makes two.
    EXPECT_EQ(host_.errors.size(), c.refused ? 1u : 0u);
    for (const auto& error : host_.errors) EXPECT_EQ(error.className, "HostingPanelZELT");
    stopPanel();
  }
  SetCurrentDirectoryA(folder);
}

TEST_F(ResourceLibraryTest, NoIconWhenTheHostSaysSo) {
  // The setting has to come before setResourceDll, which puts the icon up; startPanel runs this
  // function in between.
  startPanel([](HostingPanelZELT& p) { p.setDisplayIcon(false); });
  EXPECT_FALSE(panel_->isIconShown());
  EXPECT_FALSE(openMenu().empty()) << "the menu still opens from the host's request";
}

// Counts this process's GDI and USER objects where the system tells them (Wine answers 0), and
// its windows.
struct ObjectCounts {
  DWORD gdi, user, windows;
};
// The LPARAM carries a pointer to the DWORD counter. Returning TRUE keeps the enumeration going
// past windows of other processes.
BOOL CALLBACK countOwnWindows(HWND window, LPARAM count) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) ++*reinterpret_cast<DWORD*>(count);
  return TRUE;
}
ObjectCounts countObjects() {
  // The window count starts at 0 and is filled in by EnumWindows, which visits top-level windows
  // only.
  ObjectCounts counts{GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                      GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), 0};
  EnumWindows(countOwnWindows, reinterpret_cast<LPARAM>(&counts.windows));
  return counts;
}

TEST_F(ResourceLibraryTest, ClosingWithTheMenuOrADialogOpenEndsCleanlyAndLeaksNothing) {
  TestWindow shareable("Shareable", 30, 30, 200, 100);
  host_.addShareable(shareable.get(), false);
  // One cycle first, so that what is made once per process (fonts, classes) is counted before.
  startPanel();
  stopPanel();
  ObjectCounts before = countObjects();
  // Each of the four open states below comes up 25 times, so even one object lost per close in a
  // single state adds up to 25.
  constexpr int kCycles = 100;
  DWORD slowest = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    startPanel();
    panel_->displayLatency(100, 200, 300);
    switch (cycle % 4) {
      case 0:
        ASSERT_FALSE(openMenu().empty());
        break;
      case 1:
        panel_->shareApp(IDM_SHARE_APP_2);
        ASSERT_TRUE(waitUntil([&] { return findDialogOfThread(menuThreadId()) != nullptr; }));
        break;
      case 2:
        panel_->notifyAppShared(shareable.get());
        ASSERT_TRUE(waitUntil([] { return panel::menuThread().openNotice.load() != nullptr; }));
        panel_->toggleStatsWindow();
        break;
      case 3:
        panel_->shareApp(IDM_SHARE_APP);
        ASSERT_TRUE(waitUntil([] { return findProcessWindow("ZELT Overlay") != nullptr; }));
        break;
    }
    // The duplicate stays valid after the panel has gone, so the thread can still be checked then.
    // SYNCHRONIZE is the only right that waiting needs.
    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), panel_->menuThreadHandle(), GetCurrentProcess(), &thread,
                    SYNCHRONIZE, FALSE, 0);
    // The handles are noted while the panel lives. The asserts matter because a null handle would
    // pass the "is gone" checks below without proving anything.
    HostingPanelZELT::HeldObjects held = panel_->heldObjects();
    ASSERT_NE(held.menu, nullptr);
    ASSERT_NE(held.icon, nullptr);
    ASSERT_NE(held.pen, nullptr);
    ASSERT_NE(held.cursors[2], nullptr);
    DWORD start = GetTickCount();
    stopPanel();
    // Everything it held went with it.
    EXPECT_FALSE(IsMenu(held.menu));
    EXPECT_FALSE(IsMenu(held.unshareMenu));
    for (HGDIOBJ object : {held.pen, held.statsFont, held.noticeFont}) {
      // The fonts may not have been made in this cycle, so null handles are skipped. GetObjectType
      // answers 0 for a handle that is no longer valid.
      if (object) {
        EXPECT_EQ(GetObjectType(object), 0u);
      }
    }
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(held.icon, &info));
    for (HCURSOR cursor : held.cursors) EXPECT_FALSE(GetIconInfo(cursor, &info));
    // The figure includes the pumping in stopPanel and the checks above, not just the closing
    // itself.
    slowest = std::max(slowest, GetTickCount() - start);
    // A timeout of 0 only asks: the thread must already have ended by the time stopPanel returns.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the menu thread still runs";
    CloseHandle(thread);
    EXPECT_EQ(findProcessWindow("ZELT Overlay"), nullptr);
    EXPECT_EQ(findPopupMenuWindow(), nullptr);
    EXPECT_TRUE(host_.errors.empty()) << host_.errors[0].className << " " << host_.errors[0].site;
    // Keeps the errors of one cycle from being reported again by the next.
    host_.errors.clear();
  }
  ObjectCounts after = countObjects();
  EXPECT_EQ(after.gdi, before.gdi);
  EXPECT_EQ(after.user, before.user);
  EXPECT_EQ(after.windows, before.windows);
  // How long closing took is reported, not asserted (a loaded machine stretches it); that
  // closing ended the menu thread is checked on every cycle above.
  printf("objects before %lu gdi %lu user %lu windows, after %lu %lu %lu; slowest close %lu ms\n",
         before.gdi, before.user, before.windows, after.gdi, after.user, after.windows, slowest);
}

}  // namespace
