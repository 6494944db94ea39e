#include "exe_module.h"

#include "com/module_lock.h"

namespace pxclient {

ExeModule::~ExeModule() {
  com::setModuleIdleCallback(nullptr, nullptr);
  // The monitor thread may still wait for an idle signal that never comes; the process is
  // ending, so it is left to the system rather than waited for.
}

bool ExeModule::checkSingleInstance(bool embedding) noexcept {
  mainThreadId_ = GetCurrentThreadId();
  win::ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kInstanceMutexName));
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    // Also when the mutex could not be made at all: better two monitors than none.
    instanceMutex_ = std::move(mutex);
    return true;
  }
  if (!embedding) {
    if (HWND monitor = FindWindowW(nullptr, kMonitorWindowTitle)) {
      PostMessageW(monitor, RegisterWindowMessageW(kStartMonitorMessage), 0, 0);
    }
  }
  return false;
}

void ExeModule::startShutdownMonitor(bool embedding) noexcept {
  shutdownEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Without its event the monitor could not wait: the server then runs until the main loop ends.
  if (!shutdownEvent_) return;
  com::setModuleIdleCallback(&ExeModule::onIdle, this);
  if (embedding) onIdle(this);
  monitorThread_.reset(CreateThread(nullptr, 0, &ExeModule::shutdownMonitor, this, 0, nullptr));
}

void ExeModule::onIdle(void* self) noexcept {
  auto* module = static_cast<ExeModule*>(self);
  InterlockedExchange(&module->activity_, 1);
  SetEvent(module->shutdownEvent_.get());
}

DWORD WINAPI ExeModule::shutdownMonitor(void* self) noexcept {
  static_cast<ExeModule*>(self)->monitorUntilIdle();
  return 0;
}

void ExeModule::monitorUntilIdle() noexcept {
  for (;;) {
    WaitForSingleObject(shutdownEvent_.get(), INFINITE);
    DWORD wait;
    do {
      InterlockedExchange(&activity_, 0);
      wait = WaitForSingleObject(shutdownEvent_.get(), kIdleTimeoutMs);
    } while (wait == WAIT_OBJECT_0);
    if (InterlockedCompareExchange(&activity_, 0, 0) == 0 && com::moduleLockCount() == 0) break;
  }
  // The event stays open until the process ends: an object released after this point still
  // signals it, and a closed handle's number may already name something else.
  PostThreadMessageW(mainThreadId_, WM_QUIT, 0, 0);
}

}  // namespace pxclient
