// The engine linked into this test, its start, reports and end: pending reports, colour mode,
// the menu at start, GetPacket's wait argument, disconnection and shut-down.
#include "host_engine_fixture.h"

namespace {

using namespace hostengine;

TEST_F(HostEngineTest, PendingReportsReachTheNewWindowBandwidthFirst) {
  launch("1", "1");
  EXPECT_EQ(ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0), 0);  // no engine yet: nothing
  NotifyBandwidth(20000);
  NotifyConnectionStatus(0, 7);
  EXPECT_EQ(pull(0), 0);
  settle();
  std::vector<UINT> numbers = seenNumbers();
  ASSERT_GE(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], HCM_BANDWIDTH);
  EXPECT_EQ(numbers[1], HCM_CONNECTION_STATUS);
  EXPECT_EQ(numbers[2], HCM_IGNORE_CLASS);
  EXPECT_EQ(numbers[3], HCM_CONF_PARAMETERS);
  EXPECT_EQ(coordinatorParts().bandwidth(), 20000);
  EXPECT_EQ(coordinatorParts().connectionState(), 0);
  ASSERT_NE(coordinatorParts().confParameters(), nullptr);
  EXPECT_EQ(coordinatorParts().confParameters()->hostIdentifier, "Host One");
}

TEST_F(HostEngineTest, ColourModeFollowsDepthAndBandwidth) {
  struct Case {
    const char* depth;
    int bandwidth;
    int mode;
  } cases[] = {{"24", 12799, 1}, {"24", 12800, 3}, {"8", 50000, 1}, {" 24x", 99999, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bandwidth);
    launch("1", "1", c.depth);
    NotifyBandwidth(c.bandwidth);
    pull(0);
    ASSERT_NE(pHC, nullptr);
    EXPECT_EQ(coordinatorParts().colorMode(), c.mode);
    ASSERT_TRUE(shutDownEngine());
  }
}

TEST_F(HostEngineTest, MenuAtStartRules) {
  launch("0", "0");  // first Launch: never a menu
  EXPECT_EQ(pull(0), 0);
  settle();
  EXPECT_EQ(menuRequests(), 1) << "first GetPacket opens it when nothing was auto-downloaded";
  ASSERT_TRUE(shutDownEngine());

  seen.clear();
  launch("1", "0");
  pull(0);
  settle();
  EXPECT_EQ(menuRequests(), 0);
  launch("1", "0");  // a later Launch opens it whatever sAutoDownload says
  settle();
  EXPECT_EQ(menuRequests(), 1);
  launch("1", "1");
  settle();
  EXPECT_EQ(menuRequests(), 1);
}

TEST_F(HostEngineTest, WaitArgumentBoundsMessagesPerCall) {
  launch("1", "1");
  pull(0);
  settle();
  HWND window = pHC->getHwnd();
  const UINT probe = WM_APP + 0x200;
  for (int i = 0; i < 8; ++i) PostMessageA(window, probe, 0, 0);
  auto probes = [&] {
    int n = 0;
    for (const MSG& m : seen) n += m.message == probe;
    return n;
  };
  pull(0);
  EXPECT_EQ(probes(), 1);
  pull(1);
  EXPECT_EQ(probes(), 6);
  for (int i = 0; i < 3; ++i) PostMessageA(window, WM_NULL, 0, 0);
  pull(1);  // two probes and the three others
  EXPECT_EQ(probes(), 8);
}

TEST_F(HostEngineTest, ShutDownEndsAndTheNextGetPacketStartsAgain) {
  launch("1", "1");
  pull(0);
  HWND first = pHC->getHwnd();
  ASSERT_TRUE(shutDownEngine());
  EXPECT_EQ(pHC, nullptr);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(GetHCHandle(), nullptr);
  EXPECT_EQ(pull(0), 0);  // a fresh engine, without the old parameters
  ASSERT_NE(pHC, nullptr);
  EXPECT_EQ(coordinatorParts().confParameters(), nullptr);
  // It pulls packets normally again: not stuck pumping as during the shutdown.
  uint8_t* area = pHC->fetchVGPSendBuffer(10, nullptr, true);
  area[0] = VGP_REGAIN_LOCAL_CONTROL;
  pHC->sendVGP(&area, 1);
  std::vector<uint8_t> packet;
  EXPECT_EQ(pull(1, &packet), 1);
}

// Something the engine calls may run a message loop of its own on the application thread (a
// modal box of the panel does). A disconnection handled inside it must not end the engine while
// the engine's own code is still on the stack: the end waits until that code has returned.
HostingCoordinator* nestedLoopCoordinator = nullptr;
bool coordinatorLivedThroughLoop = false;
bool destroySeenInLoop = false;
void runNestedLoop(void*) {
  nestedLoopCoordinator = pHC;
  NotifyConnectionStatus(kDisconnected, 0);
  DWORD until = GetTickCount() + 1500;
  size_t checked = 0;
  while (static_cast<int>(until - GetTickCount()) > 0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // As a modal loop does: it ends, and the quit goes on to the loop outside.
        PostQuitMessage(static_cast<int>(message.wParam));
        until = GetTickCount();
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    for (; checked < seen.size(); ++checked)
      destroySeenInLoop |= seen[checked].message == HCM_DESTROY;
    if (destroySeenInLoop) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  coordinatorLivedThroughLoop = pHC == nestedLoopCoordinator && pHC != nullptr;
}

TEST_F(HostEngineTest, DisconnectInANestedMessageLoopEndsTheEngineOnlyAfterIt) {
  launch("1", "1");
  pull(0);
  NotifyConnectionStatus(kConnected, 0);
  settle();
  int handle = 0;
  ASSERT_TRUE(coordinatorParts().periodTimer().startTimer(pHC->getHwnd(), 5, runNestedLoop, handle,
                                                          nullptr, true));
  int result = 0;
  for (int i = 0; i < 200 && result >= 0; ++i) result = pull(1);
  EXPECT_TRUE(destroySeenInLoop) << "the loop did not see the engine asked to end";
  EXPECT_TRUE(coordinatorLivedThroughLoop) << "the engine ended under its own code";
  EXPECT_EQ(result, -1) << "the engine did not end after the loop";
  EXPECT_EQ(pHC, nullptr);
}

TEST_F(HostEngineTest, DisconnectClosesHostingAndEndsTheEngine) {
  launch("1", "1");
  pull(0);
  NotifyConnectionStatus(1, 0);  // already disconnected: nothing happens
  settle();
  EXPECT_FALSE(coordinatorParts().isClosing());
  NotifyConnectionStatus(0, 0);
  settle();
  // Packets still queued at the close are dropped before the engine ends.
  uint8_t* area = pHC->fetchVGPSendBuffer(10, nullptr, true);
  area[0] = 0x43;
  pHC->sendVGP(&area, 1);
  NotifyConnectionStatus(1, 0);
  int result = 0;
  for (int i = 0; i < 50 && result >= 0; ++i) result = pull(1);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(pHC, nullptr);
}

// A client that quits before ever sharing calls ShutDown with no engine running; the engine it
// or another client builds later in the process must behave as the first one would.
TEST_F(HostEngineTest, ShutDownWithoutAnEngineLeavesNothingBehind) {
  ASSERT_EQ(pHC, nullptr);
  ShutDown();
  launch("1", "1");
  EXPECT_EQ(pull(0), 0);
  settle();
  for (UINT number : seenNumbers()) EXPECT_NE(number, HCM_CONNECTION_STATUS) << "a stale status";

  // Not pumping as if shutting down: a waiting packet is handed over without taking messages.
  const UINT probe = WM_APP + 0x201;
  for (int i = 0; i < 3; ++i) PostMessageA(pHC->getHwnd(), probe, 0, 0);
  uint8_t* area = pHC->fetchVGPSendBuffer(4, nullptr, true);
  ASSERT_NE(area, nullptr);
  area[0] = VGP_REGAIN_LOCAL_CONTROL;
  pHC->sendVGP(&area, 1);
  size_t before = seen.size();
  EXPECT_EQ(pull(1), 1);
  EXPECT_EQ(seen.size(), before);
  settle();

  // Sharing delivers the task list.
  NotifyConnectionStatus(kConnected, 0);
  settle();
  WindowOptions options;
  options.title = "after an early shutdown";
  HWND window = createTestWindow(options);
  ASSERT_TRUE(pHC->shareApp(window, false));
  std::vector<uint8_t> list;
  EXPECT_TRUE(nextTaskList(list));
  pHC->unshareAll();
  settle();
  DestroyWindow(window);
}

// Error reports reach Java from whatever thread makes them; a thread attached only for the
// report is detached again, one the client attached itself stays attached.
TEST_F(HostEngineTest, TraceThreadsAreLeftAttachedAsTheyWere) {
  launch("1", "1");
  pull(0);
  settle();
  HB_ClearTraces();
  auto report = [](bool attachFirst) {
    int attachedAfter = -1;
    std::thread client([&] {
      if (attachFirst) HB_AttachThisThread();
      PutPacket(0, nullptr);  // refused: an error report
      attachedAfter = HB_IsThisThreadAttached();
      if (attachFirst) HB_DetachThisThread();
    });
    client.join();
    return attachedAfter;
  };
  EXPECT_EQ(report(false), 0);
  EXPECT_EQ(report(true), 1);
  EXPECT_EQ(HB_TraceCount(), 2);
  EXPECT_EQ(HB_AttachedThreads(), 0);
}

}  // namespace
