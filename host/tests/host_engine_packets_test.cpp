// The engine linked into this test, its packets: flow control, handles and inbound messages from
// outside, requests of any kind, packets queued from other threads, task lists without buffers.
#include "host_engine_fixture.h"

namespace {

using namespace hostengine;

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

}  // namespace
