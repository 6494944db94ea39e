// The coordinator without a panel library beside it: the engine runs without a user interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "coordinator/hosting_coordinator.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"

namespace {

using Packet = std::vector<uint8_t>;

class NoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
  }
  void start() {
    HostDriver(linkedExports()).launch();
    pull();
    ASSERT_NE(pHC, nullptr);
  }
  int pull() { return pullOnce(&packets_); }
  void settle() { settleEngine(&packets_); }
  std::vector<Packet> packets_;
};

TEST_F(NoPanelTest, EveryMessageAndCommandWorksWithoutAPanel) {
  EXPECT_EQ(pHC->panel(), nullptr);
  HWND window = pHC->getHwnd();
  EXPECT_EQ(pHC->eventWindowProc(window, WM_SETCURSOR, 0, 0), 0);
  NotifyConnectionStatus(kConnected, 0);
  const int commands[] = {IDM_SHARE_APP,
                          IDM_SHARE_APP_2,
                          IDM_SHARE_SSA,
                          IDM_SHARE_DESKTOP,
                          IDM_TOGGLE_REMOTE_CONTROL,
                          IDM_TOGGLE_OVERPAINT,
                          IDM_TOGGLE_STATS,
                          IDM_UNSHARE_ALL,
                          IDM_TOGGLE_COLOR_DEPTH,
                          1,
                          14999,
                          16000};
  for (int id : commands) PostMessageA(window, WM_COMMAND, id, 0);
  for (UINT message = HCM_BANDWIDTH; message <= HCM_IGNORE_CLASS_2; ++message) {
    if (message == HCM_CONNECTION_STATUS || message == HCM_DESTROY) continue;
    PostMessageA(window, message, 0x201, message == HCM_USER_EVENT ? 0x204 : 0);
  }
  PostMessageA(window, HCM_USER_EVENT, kHostingTrayIconId, WM_RBUTTONDOWN);
  settle();
  ASSERT_NE(pHC, nullptr);
  EXPECT_EQ(pHC->colorMode(), 3);
}

TEST_F(NoPanelTest, UntitledWindowIsListedAsNull) {
  NotifyConnectionStatus(kConnected, 0);
  settle();
  WindowOptions options;
  options.title = "";
  HWND untitled = createTestWindow(options);
  ASSERT_TRUE(pHC->shareApp(untitled, false));
  settle();
  // Untitled windows are never top level, so the task list needs a titled one of the task.
  options.title = "titled";
  HWND titled = createTestWindow(options);
  pHC->windowTracker()->checkForUpdates();
  settle();
  const HostingWindow* record = nullptr;
  for (const auto& r : pHC->windowTracker()->currentList()) {
    if (r->window() == untitled) record = r.get();
  }
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(pHC->getReadableWindowTitle(*record), "<NULL>");
  EXPECT_EQ(pHC->findUTFSize(pHC->getReadableWindowTitle(*record)), 6u);
  DestroyWindow(untitled);
  DestroyWindow(titled);
  pHC->unshareAll();
  settle();
}

// Connect, share, reconnect, unshare, disconnect: the last one ends the engine, and the next
// GetPacket builds a new one.
TEST_F(NoPanelTest, ThousandSharingCycles) {
  WindowOptions options;
  options.title = "cycled";
  HWND window = createTestWindow(options);
  auto handles = [] {
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD slot = static_cast<DWORD>(reinterpret_cast<uintptr_t>(probe) >> 2);
    CloseHandle(probe);
    return slot;
  };
  const DWORD handlesBefore = handles();
  const int liveBefore = HB_LiveArrays();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    if (!pHC) start();
    HCHIInterface* host = GetHCHandle();
    ASSERT_NE(host, nullptr) << cycle;
    NotifyConnectionStatus(kConnected, 0);
    settle();
    ASSERT_TRUE(host->shareApp(window, false)) << cycle;
    settle();
    NotifyConnectionStatus(kReconnecting, 0);
    settle();
    NotifyConnectionStatus(kReconnected, 0);
    settle();
    ASSERT_TRUE(pHC->isWindowTaskTracked(window)) << cycle;
    ASSERT_TRUE(host->unshareApp(window)) << cycle;
    settle();
    {
      CoordinatorLock lock;
      ASSERT_EQ(pHC->sendBuffers().freeSmallCount(), 30) << cycle;
      ASSERT_EQ(pHC->sendBuffers().freeLargeCount(), 20) << cycle;
    }
    NotifyConnectionStatus(kDisconnected, 0);
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i) result = pull();
    ASSERT_EQ(result, -1) << cycle;
  }
  EXPECT_LE(handles(), handlesBefore);
  EXPECT_EQ(HB_LiveArrays(), liveBefore);
  DestroyWindow(window);
}

}  // namespace
