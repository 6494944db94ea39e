// State shared by the exported functions (any thread) and the input thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "activity_policy.h"
#include "hook_thread.h"
#include "remote_input_lib.h"
#include "request_queue.h"
#include "win/handles.h"

namespace remoteinput {

struct LibraryState {
  RequestQueue queue;
  std::atomic<bool> initialised{false};

  // Set by setParameters; the window falls back to the one InputThread was started with.
  std::atomic<HWND> window{nullptr};
  std::atomic<RemoteInputPacketCallback> callback{nullptr};
  // The last callback ever registered: inbound messages still need a receiver that releases
  // them after the engine has withdrawn its callback (hosting stopped, thread ending).
  std::atomic<RemoteInputPacketCallback> releaseCallback{nullptr};
  std::atomic<bool> notify{true};
  std::atomic<int> dynamicControl{0};

  // Who has control: the engine's state (setControlState) and whether it injects a viewer's
  // input (requests), with a count of changes to either, read by the hooks.
  std::atomic<bool> localControl{true};
  std::atomic<bool> injecting{false};
  std::atomic<uint32_t> controlChanges{0};

  // Installed while the engine listens to the local user.
  HookThread hooks;

  // The input thread: claimed when it starts, until the next initHIMLib. Its handle tells whether
  // it still runs (it may have ended, or been killed).
  std::mutex threadMutex;
  bool threadRunning = false;
  win::ScopedHandle thread;

  std::mutex keysMutex;
  InjectedKeyLedger keys;
};

LibraryState& state();

// Hands one inbound message to the engine's callback (or the last one it registered).
void deliverInbound(const unsigned char* message);

}  // namespace remoteinput
