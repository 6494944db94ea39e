// Measures how long a key takes from the engine queuing it with the input library until the key
// message arrives in the focused window's queue: passMessage (inbound message) -> input thread ->
// packet callback -> keybd_event -> the low-level keyboard hook (on the hooks' own thread) -> the
// target window's thread. Prints the median and 95th percentile, with the hooks installed and a
// viewer in control (as while remote control runs), and without hooks for comparison.
// Run under Wine on a display: remoteinput_key_latency.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "remote_input_lib.h"
#include "win/handles.h"

namespace {

constexpr BYTE kKey = 'L';
constexpr wchar_t kClassName[] = L"RemoteInputLatencyTarget";

LARGE_INTEGER gFrequency;
HWND gTarget = nullptr;
win::ScopedHandle gKeyArrived;
LONGLONG gArrivedAt = 0;

double msBetween(LONGLONG from, LONGLONG to) {
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(gFrequency.QuadPart);
}

LONGLONG now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

// The engine's side on the input thread: an inbound message of one byte, 1 = key down, 0 = key up,
// injected as the engine does (announced first).
void CALLBACK injectKey(const unsigned char* message) {
  bool down = *message != 0;
  incrementKeyCount(kKey);
  keybd_event(kKey, static_cast<BYTE>(MapVirtualKeyA(kKey, 0)), down ? 0 : KEYEVENTF_KEYUP, 0);
}

LRESULT CALLBACK targetProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  return DefWindowProcW(window, message, first, second);
}

DWORD WINAPI targetThread(LPVOID ready) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = targetProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);
  gTarget = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(gTarget);
  SetFocus(gTarget);
  SetEvent(static_cast<HANDLE>(ready));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Taken from the queue the moment it arrives: this thread waits in GetMessage.
    if (message.message == WM_KEYDOWN || message.message == WM_KEYUP) {
      gArrivedAt = now();
      SetEvent(gKeyArrived.get());
    }
    DispatchMessageW(&message);
  }
  DestroyWindow(gTarget);
  return 0;
}

struct Figures {
  double median, p95, max;
  int lost;
};

Figures measure(int rounds) {
  static const unsigned char kDown = 1, kUp = 0;
  std::vector<double> samples;
  int lost = 0;
  for (int i = 0; i < rounds; ++i) {
    ResetEvent(gKeyArrived.get());
    LONGLONG queued = now();
    passMessage(RIL_INBOUND_MESSAGE, 1, reinterpret_cast<LPARAM>(&kDown));
    if (WaitForSingleObject(gKeyArrived.get(), 1000) != WAIT_OBJECT_0) {
      ++lost;
      continue;
    }
    samples.push_back(msBetween(queued, gArrivedAt));
    ResetEvent(gKeyArrived.get());
    passMessage(RIL_INBOUND_MESSAGE, 1, reinterpret_cast<LPARAM>(&kUp));
    WaitForSingleObject(gKeyArrived.get(), 1000);
    Sleep(2);
  }
  if (samples.empty()) return Figures{0, 0, 0, lost};
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
  return Figures{at(0.5), at(0.95), samples.back(), lost};
}

void print(const char* name, const Figures& f, int rounds) {
  std::printf("%-34s rounds %4d  median %7.3f ms  p95 %7.3f ms  max %7.3f ms  lost %d\n", name,
              rounds, f.median, f.p95, f.max, f.lost);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  QueryPerformanceFrequency(&gFrequency);
  gKeyArrived.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD targetId = 0;
  win::ScopedHandle target(CreateThread(nullptr, 0, targetThread, ready.get(), 0, &targetId));
  WaitForSingleObject(ready.get(), 5000);
  if (gTarget == nullptr || !initHIMLib()) {
    std::fprintf(stderr, "remoteinput_key_latency: no target window or library\n");
    return 1;
  }
  DWORD inputId = 0;
  win::ScopedHandle input(CreateThread(nullptr, 0, InputThread, gTarget, 0, &inputId));
  setParameters(gTarget, injectKey, TRUE, 6);

  print("no hooks", measure(rounds), rounds);
  passMessage(RIL_START_LISTENING, 0, 0);
  passMessage(RIL_START_INJECTING, 0, 0);
  setControlState(FALSE);
  print("hooks installed, viewer in control", measure(rounds), rounds);

  passMessage(RIL_END_THREAD, 0, 0);
  WaitForSingleObject(input.get(), 5000);
  termHIMLib();
  PostThreadMessageW(targetId, WM_QUIT, 0, 0);
  WaitForSingleObject(target.get(), 5000);
  return 0;
}
