// Packets per second through sendVGP -> GetPacket -> FreePacket, with one producer: on the
// pulling thread itself (as the output path produces), and on a second thread.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "coordinator/coordinator_test_access.h"
#include "linked_exports.h"

namespace {

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Fetches a send buffer, marks its first byte and sends it. When no buffer comes back the packet
// is skipped, though the caller's loop still counts that round.
void produce(int size) {
  uint8_t* area = pHC->fetchVGPSendBuffer(size, nullptr, true);
  if (!area) return;
  area[0] = 0x02;
  pHC->sendVGP(&area, size);
}

}  // namespace

int main() {
  HostDriver(linkedExports()).launch();
  char* data = nullptr;
  int handle = 0;
  GetPacket(&data, &handle, 0);
  const int sizes[] = {100, 1500, 32756};
  for (int size : sizes) {
    const int count = 200000;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
      produce(size);
      // A handle is released only after a pull that returned more than zero, so an empty pull
      // frees nothing.
      if (GetPacket(&data, &handle, 1) > 0) FreePacket(handle);
    }
    QueryPerformanceCounter(&end);
    // The rate is rounds over elapsed time: 200000 rounds in 0.5 s print as 400000.
    printf("same thread, %5d-byte packets: %10.0f packets/s\n", size, count / seconds(start, end));
  }

  std::atomic<bool> stop{false};
  std::atomic<long> pulled{0};
  std::thread producer([&] {
    while (!stop) {
      // Producing pauses at eight queued packets, so the pulling side sets the pace and the queue
      // stays short.
      if (coordinatorParts().queuedPacketCount() < 8) {
        produce(1500);
        PostMessageA(pHC->getHwnd(), WM_NULL, 0, 0);
      } else {
        Sleep(0);
      }
    }
  });
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  do {
    if (GetPacket(&data, &handle, 1) > 0) {
      FreePacket(handle);
      ++pulled;
    }
    QueryPerformanceCounter(&end);
  } while (seconds(start, end) < 2.0);
  stop = true;
  // The producer uses pHC, so it must have ended before the engine is shut down.
  producer.join();
  printf("producer thread, 1500-byte packets: %10.0f packets/s\n", pulled / seconds(start, end));
  shutDownEngine();
  return 0;
}
