// Remote control and pointer figures, printed (run by hand under Wine on a display):
//  - a viewer's key from PutPacket to the key message in the shared target window (through the
//    coordinator, the input library's thread, the manager's checks and real injection), median
//    and 95th percentile;
//  - the pointer tracker's tick while the pointer stands still over the shared window.
// usage: input_latency_bench.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "remote_control_session.h"
#include "vgp/viewer_messages.h"
#include "win/handles.h"

namespace {

// Ticks per second of the performance counter. Set first thing in main, because ms() divides by
// it.
LARGE_INTEGER frequency;
HWND target = nullptr;
// Auto-reset: a successful wait consumes the signal, so each key needs its own SetEvent.
win::ScopedHandle keyArrived(CreateEventA(nullptr, FALSE, FALSE, nullptr));
// Written by the target thread and read by main only after a successful wait on keyArrived.
LONGLONG arrivedAt = 0;

LONGLONG now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

// At a frequency of 10,000,000, a difference of 25,000 ticks gives 2.5 ms.
double ms(LONGLONG from, LONGLONG to) {
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

LRESULT CALLBACK targetProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_KEYDOWN || message == WM_KEYUP) {
    // The time is taken before the event is set, so main finds it ready when it wakes and the cost
    // of waking is not measured.
    arrivedAt = now();
    SetEvent(keyArrived.get());
    return 0;
  }
  return DefWindowProcA(window, message, first, second);
}

// Window messages go to the thread that created the window, so creation and the message loop must
// stay together here.
DWORD WINAPI targetThread(LPVOID ready) {
  WNDCLASSA c{};
  c.lpfnWndProc = targetProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hCursor = LoadCursor(nullptr, IDC_ARROW);
  c.lpszClassName = "InputLatencyTarget";
  RegisterClassA(&c);
  target = CreateWindowExA(0, c.lpszClassName, "latency target", WS_POPUP | WS_VISIBLE, 100, 100,
                           400, 300, nullptr, nullptr, c.hInstance, nullptr);
  SetForegroundWindow(target);
  SetFocus(target);
  // Signalled only once target is assigned, since main hands that handle to the engine right after
  // its wait.
  SetEvent(static_cast<HANDLE>(ready));
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// Takes its own copy to sort, leaving the caller's order alone. With 400 samples the median is
// index 200 and the 95th percentile index 380; a single sample gives index 0 for both.
void summarise(const char* what, std::vector<double> values, const char* unit) {
  if (values.empty()) {
    printf("%s: no samples\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  printf("%s: median %.3f %s, 95th percentile %.3f %s, max %.3f %s (%zu samples)\n", what,
         values[values.size() / 2], unit, values[values.size() * 95 / 100], unit, values.back(),
         unit, values.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than 10 rounds are raised to 10, which also covers text that atoi reads as 0.
  const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
  QueryPerformanceFrequency(&frequency);
  win::ScopedHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  DWORD threadId = 0;
  win::ScopedHandle thread(CreateThread(nullptr, 0, targetThread, ready.get(), 0, &threadId));
  WaitForSingleObject(ready.get(), 5000);

  HostDriver driver(linkedExports());
  if (!startRemoteControl(driver, target, POINT{200, 200})) {
    printf("the engine did not start, or the viewer did not get control\n");
    return 1;
  }

  {
    CoordinatorLock lock;
    printf("remote control %s, %s control, foreground %s\n",
           coordinatorParts().inputManager()->isRemoteControlPermitted() ? "permitted" : "refused",
           coordinatorParts().inputManager()->isLocalControl() ? "local" : "remote",
           GetForegroundWindow() == target ? "the target" : "another window");
  }
  std::vector<double> keyMs;
  for (int i = 0; i < rounds; ++i) {
    // The key words are 0x0000 and 0xC000, so the default 200 rounds give at most 400 samples.
    for (uint8_t high : {uint8_t{0x00}, uint8_t{0xC0}}) {
      HostDriver::Packet key = vgpKeyInput(static_cast<uint16_t>(high << 8), 'L');
      // Clears a signal left by a key that arrived after its own wait had timed out; otherwise it
      // would end this wait at once.
      ResetEvent(keyArrived.get());
      const LONGLONG sent = now();
      driver.put(key);
      // A key that does not arrive within a second adds no sample, and the run goes on.
      if (WaitForSingleObject(keyArrived.get(), 1000) == WAIT_OBJECT_0) {
        keyMs.push_back(ms(sent, arrivedAt));
      }
    }
  }
  summarise("key, PutPacket to the target window", keyMs, "ms");

  // The tracker's tick with the pointer still over the shared window.
  SetCursorPos(200, 200);
  Sleep(500);
  std::vector<double> tickMs;
  {
    // Taken once around the whole loop, so waiting for the lock is not part of a tick's time.
    CoordinatorLock lock;
    HostedMousePointer& pointer = coordinatorParts().outputManager()->mousePointer();
    pointer.timerCallback();  // sends whatever is due once
    for (int i = 0; i < 2000; ++i) {
      const LONGLONG begin = now();
      pointer.timerCallback();
      tickMs.push_back(ms(begin, now()));
    }
  }
  summarise("pointer tick, pointer still", tickMs, "ms");
  // Where a tick's time goes: the platform queries one by one.
  auto timeCall = [](const char* what, auto call) {
    std::vector<double> samples;
    for (int i = 0; i < 500; ++i) {
      const LONGLONG begin = now();
      call();
      samples.push_back(ms(begin, now()));
    }
    summarise(what, samples, "ms");
  };
  timeCall("  GetCursorPos", [] {
    POINT p;
    GetCursorPos(&p);
  });
  timeCall("  GetCursorInfo", [] {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    GetCursorInfo(&info);
  });
  // This sample covers three calls: finding the foreground window, its thread, and then the query
  // itself.
  timeCall("  GetGUIThreadInfo", [] {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(GetForegroundWindow(), nullptr), &info);
  });
  timeCall("  WindowFromPoint", [] { WindowFromPoint(POINT{200, 200}); });
  // Unlike the tick loop above, each sample here includes taking and releasing the lock.
  timeCall("  isPointInHostedRegion", [] {
    CoordinatorLock lock;
    pHC->isPointInHostedRegion(200, 200);
  });

  driver.put(vgpRemoteControlRequest(kVgpGiveBackControl));
  driver.stop();
  // WM_QUIT makes GetMessageA return 0 and ends the target thread's loop. It is posted after the
  // engine stops, so the shared window outlives the sharing.
  PostThreadMessageA(threadId, WM_QUIT, 0, 0);
  WaitForSingleObject(thread.get(), 2000);
  // Fails only when no key arrived at all; lost single keys show up just as a lower sample count.
  return keyMs.empty() ? 1 : 0;
}
