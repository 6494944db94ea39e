// The input thread: works through the request queue in order and hands inbound messages to the
// engine's packet callback, no faster than the foreground application takes the keys injected
// (InputPacing); starts and stops the hooks' thread as the engine asks.
#include "input_pacing.h"
#include "library_state.h"

namespace remoteinput {
namespace {

// False once the thread is to end.
bool handle(const Request& request) {
  LibraryState& lib = state();
  switch (request.number) {
    case RIL_START_LISTENING:
      lib.hooks.start();
      break;
    case RIL_STOP_LISTENING:
      lib.hooks.stop();
      break;
    case RIL_START_INJECTING:
    case RIL_STOP_INJECTING:
      if (lib.injecting.exchange(request.number == RIL_START_INJECTING) !=
          (request.number == RIL_START_INJECTING)) {
        ++lib.controlChanges;
      }
      break;
    case RIL_PERMIT_CONTROL:
      lib.dynamicControl = static_cast<int>(request.first);
      break;
    case RIL_REFUSE_CONTROL:
      break;
    case RIL_END_THREAD:
      return false;
    case RIL_INBOUND_MESSAGE: {
      const uint32_t before = InputPacing::announcements();
      deliverInbound(reinterpret_cast<const unsigned char*>(request.second));
      if (lib.injecting) InputPacing::waitForForeground(before);
      break;
    }
    default:
      break;
  }
  return true;
}

// Dispatches the thread's window messages (the engine's callback may create windows or use COM
// here); false when a quit message asks the thread to end.
bool pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

bool claimThread() {
  LibraryState& lib = state();
  std::lock_guard lock(lib.threadMutex);
  if (!lib.initialised || lib.threadRunning) return false;
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE,
                  FALSE, 0);
  lib.thread.reset(self);
  lib.threadRunning = true;
  return true;
}

}  // namespace
}  // namespace remoteinput

using namespace remoteinput;

extern "C" DWORD WINAPI InputThread(LPVOID window) {
  if (!claimThread()) return 1;
  LibraryState& lib = state();
  HWND expected = nullptr;
  lib.window.compare_exchange_strong(expected, static_cast<HWND>(window));

  HANDLE wake = lib.queue.wakeEvent();
  bool running = true;
  while (running) {
    MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    running = pumpMessages();
    while (running) {
      std::optional<Request> request = lib.queue.pop();
      if (!request) break;
      running = handle(*request);
    }
  }
  lib.hooks.stop();
  // Requests behind the end request: the messages among them still go back, in order.
  for (const Request& request : lib.queue.close()) {
    if (request.number == RIL_INBOUND_MESSAGE) {
      deliverInbound(reinterpret_cast<const unsigned char*>(request.second));
    }
  }
  return 0;
}
