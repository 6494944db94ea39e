// The engine's life cycle, linked into the test: disconnects inside and outside nested message
// loops, shut-down without an engine, packets queued from other threads, the task list without
// buffers, and the trace threads' input attachment.
#include <atomic>
#include <thread>
#include <vector>

#include "host_engine_fixture.h"

namespace hostenginetest {
namespace {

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
  HWND window = shareNewWindow("after an early shutdown");
  ASSERT_NE(window, nullptr);
  std::vector<uint8_t> list;
  EXPECT_TRUE(nextTaskList(list));
  pHC->unshareAll();
  settle();
  DestroyWindow(window);
}

// A packet queued on another thread (ExternalRequest runs on the caller's thread) reaches a
// GetPacket that is waiting for window messages, with nothing else happening.
TEST_F(HostEngineTest, PacketQueuedFromAnotherThreadWakesGetPacket) {
  launch("1", "1");
  pull(0);
  settle();
  LARGE_INTEGER frequency, queuedAt{}, arrivedAt{};
  QueryPerformanceFrequency(&frequency);
  std::atomic<bool> done{false}, gaveUp{false}, returned{false};
  std::thread requester([&] {
    Sleep(50);
    QueryPerformanceCounter(&queuedAt);
    ExternalRequest(HCM_SET_REMOTE_CONTROL, 1);  // answers with VGP_RemoteControlStatus
    returned = true;
    // Should the wake-up be missing, end the wait after 3 s so the test fails rather than hangs.
    for (int i = 0; i < 300 && !done; ++i) Sleep(10);
    if (!done) {
      gaveUp = true;
      PostMessageA(pHC->getHwnd(), WM_APP + 0x202, 0, 0);
    }
  });
  std::vector<uint8_t> packet;
  while (pull(1, &packet) == 0 && !gaveUp) {
  }
  QueryPerformanceCounter(&arrivedAt);
  done = true;
  requester.join();
  EXPECT_TRUE(returned);
  ASSERT_FALSE(packet.empty());
  EXPECT_EQ(packet[0], VGP_REMOTE_CONTROL_STATUS);
  double ms = 1000.0 * static_cast<double>(arrivedAt.QuadPart - queuedAt.QuadPart) /
              static_cast<double>(frequency.QuadPart);
  EXPECT_LT(ms, 1000.0) << "the packet waited for an unrelated message";
  ExternalRequest(HCM_SET_REMOTE_CONTROL, 0);  // gives the screen saver setting back
  settle();
}

// A task list built while the client is still draining the queue (the pool forbids new
// non-urgent buffers) is sent at the next output cycle, not lost.
TEST_F(HostEngineTest, TaskListSurvivesAMomentWithoutBuffers) {
  launch("1", "1");
  pull(0);
  NotifyConnectionStatus(kConnected, 0);
  settle();
  HWND window = shareNewWindow("first title");
  ASSERT_NE(window, nullptr);
  std::vector<uint8_t> list;
  ASSERT_TRUE(nextTaskList(list));
  settle();
  pHC->urgentOnly = false;

  // Two packets queued and one taken: the client is draining, the pool lends nothing new.
  for (int i = 0; i < 2; ++i) {
    uint8_t* area = pHC->fetchVGPSendBuffer(4, nullptr, true);
    area[0] = VGP_REGAIN_LOCAL_CONTROL;
    pHC->sendVGP(&area, 1);
  }
  char* data = nullptr;
  int handle = 0;
  ASSERT_EQ(pHC->nextPacket(&handle, &data), 1);
  ASSERT_FALSE(coordinatorParts().sendBuffers().isAllocationPermitted());
  SetWindowTextA(window, "second title");
  pHC->sendTaskList();
  EXPECT_TRUE(coordinatorParts().isTaskListPending());
  FreePacket(handle);

  ASSERT_TRUE(nextTaskList(list));
  const char kTitle[] = "second title";
  ASSERT_GE(list.size(), sizeof(kTitle) - 1);
  EXPECT_EQ(std::string(list.end() - (sizeof(kTitle) - 1), list.end()), kTitle);
  EXPECT_FALSE(coordinatorParts().isTaskListPending());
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
}  // namespace hostenginetest
