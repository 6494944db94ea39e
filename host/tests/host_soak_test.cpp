// Several client threads at once against a running engine: no deadlock, no lost or doubly
// released packet, the pool full again and the handle count where it started.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "vgp/viewer_messages.h"

namespace {

int soakSeconds() {
  const char* text = getenv("PELLIX_SOAK_SECONDS");
  int seconds = text ? atoi(text) : 0;
  return seconds > 0 ? seconds : 30;
}

// The process's handle count; where the platform does not report it (Wine answers 0), the
// number of the lowest free handle slot, which leaked handles push up.
DWORD handleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  count = static_cast<DWORD>(reinterpret_cast<uintptr_t>(probe) >> 2);
  CloseHandle(probe);
  return count;
}

bool poolFull() {
  CoordinatorLock lock;
  return pHC && coordinatorParts().queuedPacketCount() == 0 &&
         coordinatorParts().sendBuffers().freeSmallCount() == 30 &&
         coordinatorParts().sendBuffers().freeLargeCount() == 20;
}

TEST(HostSoakTest, ClientThreadsAgainstTheApplicationThread) {
  const DWORD handlesBefore = handleCount();
  const int freedBefore = HB_FreedArrays();
  HostDriver driver(linkedExports());
  driver.launch();
  driver.start(1);
  ASSERT_TRUE(driver.waitForEngine());
  NotifyConnectionStatus(kConnected, 0);

  std::atomic<bool> stop{false};
  std::atomic<long> produced{0}, inbound{0}, requests{0};
  std::vector<std::thread> threads;
  // Producer, as the input thread produces local-control messages: bursts of packets, each
  // followed by one message that wakes the pulling thread. (GetPacket pumps no message while
  // packets wait, so an unpaced producer would let the window's queue grow without end.)
  threads.emplace_back([&] {
    std::mt19937 random(1);
    while (!stop) {
      for (int burst = 0; burst < 4; ++burst) {
        bool urgent = random() % 2;
        int size = random() % 4 ? 1 + static_cast<int>(random() % 1536) : 20000;
        uint8_t* area = pHC->fetchVGPSendBuffer(size, nullptr, urgent);
        if (!area) break;
        area[0] = 0x43;
        pHC->sendVGP(&area, random() % 8 ? size : 0);
        ++produced;
      }
      PostMessageA(pHC->getHwnd(), WM_NULL, 0, 0);
      Sleep(1);
    }
  });
  // Inbound packets of every kind.
  threads.emplace_back([&] {
    std::mt19937 random(2);
    const std::vector<std::vector<uint8_t>> kinds = {
        {0x02},
        {0x90, 1},
        {0x89},
        vgpLatency(1, 2, 3),
        {0x47, 1},
        vgpActivateTask(9),
        vgpMouseInput(0x08, 9, 9),
        vgpRemoteControlRequest(kVgpGiveBackControl),
    };
    while (!stop) {
      driver.put(kinds[random() % kinds.size()]);
      if (random() % 16 == 0) PutPacket(-1, nullptr);
      ++inbound;
      Sleep(1);
    }
  });
  // Handles, reports and requests.
  threads.emplace_back([&] {
    std::mt19937 random(3);
    const int statuses[] = {kConnected, kReconnecting, kReconnected};
    while (!stop) {
      FreePacket(static_cast<int>(random()));
      NotifyBandwidth(static_cast<int>(random() % 100000));
      NotifyConnectionStatus(statuses[random() % 3], 0);
      Sleep(1);
    }
  });
  threads.emplace_back([&] {
    std::mt19937 random(4);
    while (!stop) {
      int request = 0x8000 + static_cast<int>(random() % 0x30);
      int parameter = static_cast<int>(random());
      if (request == HCM_CONNECTION_STATUS) parameter = kReconnected;
      ExternalRequest(request, parameter);
      ++requests;
      if (random() % 64 == 0) HB_ClearTraces();
      Sleep(0);
    }
  });

  Sleep(static_cast<DWORD>(soakSeconds()) * 1000);
  stop = true;
  for (std::thread& t : threads) t.join();
  // Everything posted is handled and every packet pulled before the engine is shut down.
  for (int i = 0; i < 3000 && !(poolFull() && HB_LiveArrays() == 0); ++i) {
    PostMessageA(pHC->getHwnd(), WM_NULL, 0, 0);
    Sleep(10);
  }
  EXPECT_TRUE(poolFull());
  EXPECT_EQ(HB_LiveArrays(), 0);
  ASSERT_TRUE(driver.stop(30000)) << "the engine did not shut down";
  EXPECT_EQ(driver.endedCount(), 1);
  EXPECT_EQ(HB_LiveArrays(), 0);
  EXPECT_EQ(HB_BadFrees(), 0);
  EXPECT_EQ(HB_FreedArrays() - freedBefore, inbound.load() - 0) << "each inbound released once";
  const DWORD handlesAfter = handleCount();
  EXPECT_LE(handlesAfter, handlesBefore) << "handles grew from " << handlesBefore;
  printf("soak %ds: %ld packets produced, %ld inbound, %ld requests; handles %lu -> %lu\n",
         soakSeconds(), produced.load(), inbound.load(), requests.load(), handlesBefore,
         handlesAfter);
}

}  // namespace
