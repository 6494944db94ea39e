// The low-level keyboard and mouse hooks, on a thread of their own. Every input event on the
// desktop waits for the hook procedures, so they run where nothing else does: the input thread
// may spend a while in the engine's packet callback (waiting for the engine's lock, injecting),
// and the local user's pointer must not stall meanwhile.
#pragma once

#include <windows.h>

#include <mutex>

#include "win/handles.h"

namespace remoteinput {

class HookThread {
 public:
  HookThread() = default;
  HookThread(const HookThread&) = delete;
  HookThread& operator=(const HookThread&) = delete;
  // Only asks the thread to end: waiting here could be under the loader lock.
  ~HookThread();

  // Starts the thread and returns once both hooks are in place (true) or failed (false).
  bool start();
  // Removes the hooks and ends the thread; waits a bounded time.
  void stop();

 private:
  static DWORD WINAPI run(LPVOID started);

  std::mutex mutex_;
  win::ScopedHandle thread_;
  DWORD threadId_ = 0;
};

}  // namespace remoteinput
