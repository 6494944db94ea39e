// The engine linked into this test: the exports are called directly and this thread is the
// application thread. A GetMessage hook on it records the private messages in the order the
// window receives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/conf_parameters.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"
#include "vgp/viewer_messages.h"

namespace {

std::vector<MSG> seen;
LRESULT CALLBACK recordMessages(int code, WPARAM removed, LPARAM message) {
  if (code == HC_ACTION && removed == PM_REMOVE) seen.push_back(*reinterpret_cast<MSG*>(message));
  return CallNextHookEx(nullptr, code, removed, message);
}

std::vector<UINT> seenNumbers() {
  std::vector<UINT> numbers;
  for (const MSG& m : seen) {
    if (m.message >= 0x8000 && m.message < 0x8100) numbers.push_back(m.message);
  }
  return numbers;
}

std::string trace(int index) {
  char text[256] = {};
  HB_TraceText(index, text, sizeof(text));
  return text;
}

class HostEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    HB_ClearTraces();
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, recordMessages, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook_, nullptr);
  }
  void TearDown() override {
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
    UnhookWindowsHookEx(hook_);
    EXPECT_EQ(HB_LiveArrays(), 0) << "inbound packets not handed back";
    EXPECT_EQ(HB_BadFrees(), 0);
  }
  // One GetPacket call; returns its result and gives any packet back.
  int pull(int wait = 1, std::vector<uint8_t>* packet = nullptr) {
    char* data = nullptr;
    int handle = 0;
    int length = GetPacket(&data, &handle, wait);
    if (length > 0) {
      if (packet) packet->assign(data, data + length);
      FreePacket(handle);
    }
    return length;
  }
  // Waits up to timeoutMs for a message, then pulls once without waiting.
  int pullWhenPosted(DWORD timeoutMs = 100) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
    return pull(0);
  }
  // Pulls until the window has handled every message posted so far.
  void settle() {
    ASSERT_NE(pHC, nullptr);
    PostMessageA(pHC->getHwnd(), WM_NULL, 0, 0);
    for (int i = 0; i < 50 && PeekMessageA(&scratch_, nullptr, 0, 0, PM_NOREMOVE); ++i) pull(0);
  }
  void launch(const char* autoDownload, const char* noMenu, const char* depth = "8") {
    LaunchTexts texts;
    texts[6] = autoDownload;
    texts[12] = noMenu;
    texts[17] = depth;
    HostDriver(linkedExports()).launch(texts);
  }
  int menuRequests() {
    int count = 0;
    for (const MSG& m : seen) {
      if (m.message == HCM_USER_EVENT && m.wParam == 57 && m.lParam == 0x204) ++count;
    }
    return count;
  }

  // Runs output cycles until a task list comes out; false after 3 s without one.
  bool nextTaskList(std::vector<uint8_t>& list) {
    for (DWORD until = GetTickCount() + 3000; static_cast<int32_t>(until - GetTickCount()) > 0;) {
      pHC->urgentOnly = false;  // this client waits for packets
      pHC->checkForChanges();
      std::vector<uint8_t> packet;
      // Only while something waits: GetPacket blocks for a message otherwise.
      while (coordinatorParts().queuedPacketCount() > 0 ||
             PeekMessageA(&scratch_, nullptr, 0, 0, PM_NOREMOVE)) {
        if (pull(0, &packet) <= 0) continue;
        if (packet[0] == VGP_TASK_LIST) {
          list = packet;
          return true;
        }
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return false;
  }

  HHOOK hook_ = nullptr;
  MSG scratch_;
};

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

TEST_F(HostEngineTest, FlowControlFollowsTheClient) {
  launch("1", "1");
  pull(0);
  auto queue = [](uint8_t type) {
    uint8_t* area = pHC->fetchVGPSendBuffer(4, nullptr, true);
    ASSERT_NE(area, nullptr);
    area[0] = type;
    pHC->sendVGP(&area, 1);
  };
  queue(0x41);
  queue(0x43);
  std::vector<uint8_t> packet;
  ASSERT_EQ(pull(1, &packet), 1);
  EXPECT_EQ(packet[0], 0x41);
  int capacity = -1;
  EXPECT_EQ(pHC->fetchVGPSendBuffer(100, &capacity, false), nullptr) << "one still queued";
  EXPECT_EQ(capacity, 0);
  ASSERT_EQ(pull(1, &packet), 1);
  EXPECT_EQ(packet[0], 0x43);
  uint8_t* area = pHC->fetchVGPSendBuffer(100, &capacity, false);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(capacity, 1536);
  pHC->sendVGP(&area, 0);  // abandoned: back to the pool, nothing queued
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(coordinatorParts().queuedPacketCount(), 0);
  // While the client pulls without waiting only urgent producers get buffers.
  pull(0);
  EXPECT_EQ(pHC->fetchVGPSendBuffer(100, nullptr, false), nullptr);
  EXPECT_NE((area = pHC->fetchVGPSendBuffer(100, nullptr, true)), nullptr);
  pHC->sendVGP(&area, 0);
  EXPECT_EQ(coordinatorParts().sendBuffers().freeSmallCount(), 30);
  EXPECT_EQ(coordinatorParts().sendBuffers().freeLargeCount(), 20);
}

TEST_F(HostEngineTest, HandlesFromOutsideAreChecked) {
  launch("1", "1");
  pull(0);
  uint8_t* area = pHC->fetchVGPSendBuffer(10, nullptr, true);
  area[0] = 0x43;
  pHC->sendVGP(&area, 1);
  char* data = nullptr;
  int handle = 0;
  ASSERT_EQ(GetPacket(&data, &handle, 1), 1);
  EXPECT_NE(handle, static_cast<int>(reinterpret_cast<intptr_t>(data)));
  for (int bad : {0, -1, handle + 256, handle ^ 1, INT_MAX, INT_MIN}) FreePacket(bad);
  EXPECT_EQ(coordinatorParts().sendBuffers().freeSmallCount(), 29)
      << "a bad handle freed the lent buffer";
  FreePacket(handle);
  FreePacket(handle);  // twice: harmless
  EXPECT_EQ(coordinatorParts().sendBuffers().freeSmallCount(), 30);
  // sendVGP of a pointer the pool never gave out queues nothing.
  uint8_t foreign[16] = {0x43};
  uint8_t* pointer = foreign;
  pHC->sendVGP(&pointer, 1);
  EXPECT_EQ(coordinatorParts().queuedPacketCount(), 0);
}

TEST_F(HostEngineTest, InboundMessagesAreRefusedOrHandledAndAlwaysReleased) {
  launch("1", "1");
  pull(0);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* trace;  // null: no error report
  } cases[] = {
      {{0x02}, "Application Hosting Error 2 at line 1475 in HostingCoordinator"},
      {{0x00, 1, 2}, "Application Hosting Error 0 at line 1486 in HostingCoordinator"},
      {{0x90}, "Application Hosting Error 144 at line 1486 in HostingCoordinator"},
      {{0x85, 0, 0, 0}, "Application Hosting Error 133 at line 1475 in HostingCoordinator"},
      {{0x89, 1, 2, 3}, nullptr},
      {vgpLatency(1, 2, 3), nullptr},
      {{0x47, 0, 0, 0, 0}, "Application Hosting Error 71 at line 1490 in HostingCoordinator"},
      {vgpActivateTask(1), nullptr},
      {{0x87, 0}, "Application Hosting Error 135 at line 1490 in HostingCoordinator"},
      {vgpKeyInput(kVgpKeyPress, 0x41), nullptr},
      {vgpRemoteControlRequest(kVgpTakeControl), nullptr},
  };
  HostDriver driver(linkedExports());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes[0]);
    HB_ClearTraces();
    int freed = HB_FreedArrays();
    driver.put(c.bytes);
    settle();
    EXPECT_EQ(HB_FreedArrays(), freed + 1);
    if (c.trace) {
      ASSERT_EQ(HB_TraceCount(), 1);
      EXPECT_EQ(trace(0), c.trace);
      EXPECT_EQ(pHC->getError(), c.bytes[0]);
      EXPECT_EQ(pHC->getError(), 0) << "reading clears it";
    } else {
      EXPECT_EQ(HB_TraceCount(), 0);
    }
  }
}

TEST_F(HostEngineTest, MalformedPutPacketsAreReleasedOnce) {
  launch("1", "1");
  pull(0);
  const unsigned char bytes[4] = {0x47, 0, 0, 0};
  struct Case {
    int length;
    bool withData;
  } cases[] = {{0, true}, {-5, true}, {40000, true}, {INT_MIN, true}, {5, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    unsigned char* data = c.withData ? HB_AllocArray(bytes, sizeof(bytes)) : nullptr;
    PutPacket(c.length, data);
    settle();
    EXPECT_EQ(HB_LiveArrays(), 0);
  }
  EXPECT_EQ(HB_BadFrees(), 0);
  EXPECT_EQ(HB_TraceCount(), 6);
  EXPECT_EQ(trace(0), "Application Hosting Error 0 at line 1541 in HostingCoordinator");
}

void registeredCallback(void* counter) {
  ++*static_cast<int*>(counter);
}

TEST_F(HostEngineTest, ExternalRequestsOfAnyKindLeaveTheEngineWorking) {
  launch("1", "1");
  pull(0);
  NotifyConnectionStatus(0, 0);
  settle();
  for (int request = 0x8000; request <= 0x8030; ++request) {
    for (int parameter : {0, -1, 1, 12345, INT_MIN, INT_MAX}) {
      if (request == HCM_CONNECTION_STATUS && parameter == kDisconnected) continue;  // closes
      ExternalRequest(request, parameter);
    }
  }
  settle();
  EXPECT_NE(pHC, nullptr);
  EXPECT_EQ(HB_LiveArrays(), 0);
  // Timer callbacks run only when registered through the timer.
  int counter = 0;
  int handle = 0;
  ASSERT_TRUE(coordinatorParts().periodTimer().startTimer(pHC->getHwnd(), 5, registeredCallback,
                                                          handle, &counter, true));
  for (int i = 0; i < 100 && counter == 0; ++i) pullWhenPosted();
  EXPECT_EQ(counter, 1);
  PostMessageA(pHC->getHwnd(), HCM_TIMER_CALLBACK, reinterpret_cast<WPARAM>(&trace), 0);
  // A registered callback with an argument it was never given is not run either.
  int periodic = 0;
  ASSERT_TRUE(coordinatorParts().periodTimer().startTimer(pHC->getHwnd(), 50, registeredCallback,
                                                          handle, &periodic, false));
  int foreign = 0;
  PostMessageA(pHC->getHwnd(), HCM_TIMER_CALLBACK, reinterpret_cast<WPARAM>(&registeredCallback),
               reinterpret_cast<LPARAM>(&foreign));
  settle();
  EXPECT_EQ(foreign, 0);
  coordinatorParts().periodTimer().stopTimer(handle);
  // And packets still flow.
  uint8_t* area = pHC->fetchVGPSendBuffer(10, nullptr, true);
  area[0] = 0x43;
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
  WindowOptions options;
  options.title = "first title";
  HWND window = createTestWindow(options);
  ASSERT_TRUE(pHC->shareApp(window, false));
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
