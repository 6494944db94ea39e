// The seven exported functions.
#include "remote_input_lib.h"

#include "input_pacing.h"
#include "library_state.h"

namespace remoteinput {

// The static is built on the first call, and the language makes that safe when several threads
// arrive at once.
LibraryState& state() {
  static LibraryState library;
  return library;
}

void deliverInbound(const unsigned char* message) {
  LibraryState& lib = state();
  RemoteInputPacketCallback callback = lib.callback.load();
  if (callback == nullptr) callback = lib.releaseCallback.load();
  if (callback != nullptr && message != nullptr) callback(message);
}

namespace {

bool isKnownRequest(UINT request) {
  switch (request) {
    case RIL_START_LISTENING:
    case RIL_STOP_LISTENING:
    case RIL_START_INJECTING:
    case RIL_STOP_INJECTING:
    case RIL_PERMIT_CONTROL:
    case RIL_REFUSE_CONTROL:
    case RIL_END_THREAD:
    case RIL_INBOUND_MESSAGE:
      return true;
    default:
      return false;
  }
}

// How long termHIMLib waits for a running input thread to reach its end request.
constexpr DWORD kThreadEndWaitMs = 5000;

}  // namespace
}  // namespace remoteinput

using namespace remoteinput;

extern "C" BOOL WINAPI initHIMLib(void) {
  LibraryState& lib = state();
  {
    // claimThread refuses while threadRunning is set, and it stays set after the input thread
    // returns, so this reset is what lets a new InputThread start.
    std::lock_guard lock(lib.threadMutex);
    lib.threadRunning = false;
    lib.thread.reset();
  }
  lib.window = nullptr;
  lib.callback = nullptr;
  lib.releaseCallback = nullptr;
  lib.notify = true;
  lib.dynamicControl = 0;
  lib.localControl = true;
  lib.injecting = false;
  {
    std::lock_guard lock(lib.keysMutex);
    lib.keys = InjectedKeyLedger{};
  }
  bool opened = lib.queue.open();
  // Set last: passMessage and claimThread both test this flag, so they refuse until the state
  // above is reset and the queue is open.
  lib.initialised = opened;
  return opened ? TRUE : FALSE;
}

extern "C" void WINAPI termHIMLib(void) {
  LibraryState& lib = state();
  // The exchange lets one caller through; a repeated call, or one without a successful initHIMLib,
  // does nothing. From here on passMessage refuses requests, which is why the end request below
  // goes straight to the queue.
  if (!lib.initialised.exchange(false)) return;
  HANDLE thread = nullptr;
  {
    std::lock_guard lock(lib.threadMutex);
    if (lib.threadRunning) thread = lib.thread.get();
  }
  // A wait of zero only asks: WAIT_TIMEOUT means the thread still runs, while a thread that has
  // ended leaves its handle signalled.
  if (thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
    lib.queue.push(Request{RIL_END_THREAD, 0, 0});
    WaitForSingleObject(thread, kThreadEndWaitMs);
  }
  // A killed input thread left the hooks behind.
  lib.hooks.stop();
  // A thread that ended closed the queue and handed its messages over itself; what is left here
  // was queued for a thread that never started, was killed, or did not end in time.
  for (const Request& request : lib.queue.close()) {
    if (request.number == RIL_INBOUND_MESSAGE) {
      deliverInbound(reinterpret_cast<const unsigned char*>(request.second));
    }
  }
  // Cleared only after the loop above, because deliverInbound needs one of the two to hand the
  // remaining messages over.
  lib.callback = nullptr;
  lib.releaseCallback = nullptr;
  std::lock_guard lock(lib.threadMutex);
  lib.thread.reset();
}

extern "C" BOOL WINAPI passMessage(UINT request, WPARAM first, LPARAM second) {
  LibraryState& lib = state();
  if (!lib.initialised || !isKnownRequest(request)) return FALSE;
  // Tests releaseCallback, not callback: after setParameters(null) messages are still accepted, as
  // the earlier callback can release them.
  if (request == RIL_INBOUND_MESSAGE && (second == 0 || lib.releaseCallback.load() == nullptr)) {
    return FALSE;
  }
  return lib.queue.push(Request{request, first, second}) ? TRUE : FALSE;
}

extern "C" void WINAPI setParameters(HWND window, RemoteInputPacketCallback callback, BOOL notify,
                                     int dynamicControl) {
  LibraryState& lib = state();
  lib.window = window;
  lib.callback = callback;
  if (callback != nullptr) lib.releaseCallback = callback;
  lib.notify = notify != FALSE;
  lib.dynamicControl = dynamicControl;
}

extern "C" void WINAPI setControlState(BOOL localControl) {
  LibraryState& lib = state();
  bool local = localControl != FALSE;
  // Only a real change counts: from local, FALSE twice adds one. FALSE then TRUE adds two, so a
  // reader comparing counts notices a change that was undone in between.
  if (lib.localControl.exchange(local) != local) ++lib.controlChanges;
}

extern "C" void WINAPI incrementKeyCount(UINT keyCode) {
  LibraryState& lib = state();
  std::lock_guard lock(lib.keysMutex);
  // Must run before the key is injected, so that the ledger already holds the entry when the hook
  // looks for it.
  lib.keys.expect(keyCode, GetTickCount());
  InputPacing::keyAnnounced();
}
