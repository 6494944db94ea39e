// The coordinator without a panel library beside it: the engine runs without a user interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"

namespace {

using Packet = std::vector<uint8_t>;

// Each test starts with a launched engine and pHC set. A test may end the engine itself by
// disconnecting, which leaves pHC null and makes TearDown skip the shutdown.
class NoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
  }
  // Launching alone is not enough: the pull after it makes the engine build its coordinator, which
  // sets pHC. A failed ASSERT here leaves only this function, so a caller inside a test body
  // carries on.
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
  EXPECT_EQ(coordinatorParts().panel(), nullptr);
  HWND window = pHC->getHwnd();
  // Called directly rather than posted, so that the return value can be checked.
  EXPECT_EQ(pHC->eventWindowProc(window, WM_SETCURSOR, 0, 0), 0);
  NotifyConnectionStatus(kConnected, 0);
  // Named commands are followed by three bare ids that have no IDM_ name here; all of them go
  // through the same WM_COMMAND path.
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
  // Sweeps the whole numeric range, both ends included, so a message number added between them is
  // covered without a change here. The two skipped below are left out because pHC must still be
  // set at the end.
  for (UINT message = HCM_BANDWIDTH; message <= HCM_IGNORE_CLASS_2; ++message) {
    if (message == HCM_CONNECTION_STATUS || message == HCM_DESTROY) continue;
    PostMessageA(window, message, 0x201, message == HCM_USER_EVENT ? 0x204 : 0);
  }
  // The sweep sent HCM_USER_EVENT with 0x201 as its wParam; this one carries the tray icon's own
  // id.
  PostMessageA(window, HCM_USER_EVENT, kHostingTrayIconId, WM_RBUTTONDOWN);
  settle();
  ASSERT_NE(pHC, nullptr);
  // The depth toggle was posted once, and one toggle leads from mode 1 to mode 3, so the commands
  // were carried out and not merely survived.
  EXPECT_EQ(coordinatorParts().colorMode(), 3);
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
  // Makes the tracker look at the desktop now instead of waiting for its next turn, and passes the
  // news on only if something changed.
  if (coordinatorParts().windowTracker()->checkForUpdates()) pHC->notifyWindowListChange();
  settle();
  // Borrowed from the tracker's list, which owns the records. The engine is not run between
  // finding the record and reading its title, since a rebuilt list could free it.
  const HostingWindow* record = nullptr;
  for (const auto& r : coordinatorParts().windowTracker()->currentList()) {
    if (r->window() == untitled) record = r.get();
  }
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(pHC->getReadableWindowTitle(*record), "<NULL>");
  // "<NULL>" is six characters; the terminator is not counted.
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
  // Measures handle use by opening an event and seeing which slot it gets. Handle values are
  // multiples of four, so 0x1A4 is slot 105. Leaked handles keep low slots occupied and push later
  // probes higher.
  auto handles = [] {
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD slot = static_cast<DWORD>(reinterpret_cast<uintptr_t>(probe) >> 2);
    CloseHandle(probe);
    return slot;
  };
  const DWORD handlesBefore = handles();
  const int liveBefore = HB_LiveArrays();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    // The first cycle uses the engine from SetUp; each later one needs a new engine because the
    // disconnect ended the previous one.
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
    // Nobody shares the window again after the reconnect, so the engine must have restored it by
    // itself.
    ASSERT_TRUE(pHC->isWindowTaskTracked(window)) << cycle;
    ASSERT_TRUE(host->unshareApp(window)) << cycle;
    settle();
    {
      // The inner braces release the lock before the disconnect and the pulls. With everything
      // settled, all 30 small and 20 large buffers must be free again, so a lost buffer shows in
      // the cycle that lost it.
      CoordinatorLock lock;
      ASSERT_EQ(coordinatorParts().sendBuffers().freeSmallCount(), 30) << cycle;
      ASSERT_EQ(coordinatorParts().sendBuffers().freeLargeCount(), 20) << cycle;
    }
    NotifyConnectionStatus(kDisconnected, 0);
    int result = 0;
    // Pulls until the negative result that reports the engine's end; the limit of 100 keeps an
    // engine that never ends from hanging the test.
    for (int i = 0; i < 100 && result >= 0; ++i) result = pull();
    ASSERT_EQ(result, -1) << cycle;
  }
  // The first probe ran beside a live engine and this one runs without, so a lower slot is fine
  // and only a higher one fails.
  EXPECT_LE(handles(), handlesBefore);
  EXPECT_EQ(HB_LiveArrays(), liveBefore);
  DestroyWindow(window);
}

// Committed private memory of the process, summed over its regions (Wine reports no private
// usage in the process counters).
size_t privateBytes() {
  // Walks the address space region by region: a region at 0x10000 of size 0x2000 leads to a query
  // at 0x12000. The walk stops when VirtualQuery no longer fills the structure; the size check
  // prevents standing still.
  size_t total = 0;
  MEMORY_BASIC_INFORMATION info{};
  for (const char* address = nullptr;
       VirtualQuery(address, &info, sizeof(info)) == sizeof(info) && info.RegionSize > 0;
       address = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  }
  return total;
}

// Whole engines, each connected, sharing, reconnected and disconnected: every connection
// delivers the shared window's task list, and memory levels off.
TEST_F(NoPanelTest, ReconnectCyclesDeliverTaskListsAndKeepMemoryFlat) {
  WindowOptions options;
  options.title = "reconnected";
  HWND window = createTestWindow(options);
  // Repeats the engine's output cycle for up to three seconds until a task list packet (first byte
  // 0x45) arrives. Packets are dropped at the start of each round, so a list received before the
  // call does not count.
  auto taskListArrives = [&] {
    // The signed difference survives the tick counter's wrap: started at 0xFFFFFF00, the limit
    // becomes 0xAB8, and the subtraction still gives 3000.
    for (DWORD until = GetTickCount() + 3000; static_cast<int32_t>(until - GetTickCount()) > 0;) {
      packets_.clear();
      pHC->checkForChanges();
      settle();
      for (const Packet& p : packets_) {
        if (!p.empty() && p[0] == 0x45) return true;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
  };
  constexpr int kCycles = 150;
  constexpr int kWarmUp = 30;
  size_t atStart = privateBytes();
  size_t afterWarmUp = 0;
  size_t heapAfterWarmUp = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // Taken before the next engine starts, so the baseline and the final figures both describe a
    // process without a running engine.
    if (cycle == kWarmUp) {
      afterWarmUp = privateBytes();
      heapAfterWarmUp = heapBytesInUse();
    }
    if (!pHC) start();
    NotifyConnectionStatus(kConnected, 0);
    settle();
    ASSERT_TRUE(pHC->shareApp(window, false)) << cycle;
    ASSERT_TRUE(taskListArrives()) << "after sharing, cycle " << cycle;
    NotifyConnectionStatus(kReconnecting, 0);
    settle();
    NotifyConnectionStatus(kReconnected, 0);
    settle();
    ASSERT_TRUE(taskListArrives()) << "after reconnecting, cycle " << cycle;
    NotifyConnectionStatus(kDisconnected, 0);
    int result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i) result = pull();
    ASSERT_EQ(result, -1) << cycle;
  }
  size_t atEnd = privateBytes();
  size_t heapAtEnd = heapBytesInUse();
  // Converted before subtracting because size_t would wrap if memory had shrunk. The divisor is
  // the 120 cycles after the warm-up.
  double perCycle =
      (static_cast<double>(atEnd) - static_cast<double>(afterWarmUp)) / (kCycles - kWarmUp);
  printf(
      "private bytes: start %zu, after %d cycles %zu, after %d cycles %zu (%.0f bytes a cycle "
      "after the first %d)\n",
      atStart, kWarmUp, afterWarmUp, kCycles, atEnd, perCycle, kWarmUp);
  printf("heap bytes in use: after %d cycles %zu, after %d cycles %zu (%.0f bytes a cycle)\n",
         kWarmUp, heapAfterWarmUp, kCycles, heapAtEnd,
         (static_cast<double>(heapAtEnd) - static_cast<double>(heapAfterWarmUp)) /
             (kCycles - kWarmUp));
  // Only the heap figure decides; private bytes are just printed. The allowance of 16384 bytes
  // over 120 cycles is about 136 bytes a cycle, so even a small steady leak fails.
  EXPECT_LE(heapAtEnd, heapAfterWarmUp + 16 * 1024) << "memory grows with every engine";
  DestroyWindow(window);
}

}  // namespace
