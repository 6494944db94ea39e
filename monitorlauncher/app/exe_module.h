// The server process's frame: single-instance control, the lock count's idle signal and the
// shutdown monitor that ends the main loop once the server has been idle for a while.
#pragma once

#include <windows.h>

#include "win/handles.h"

namespace pxclient {

inline constexpr wchar_t kInstanceMutexName[] = L"Pellix Portal Monitor";
inline constexpr wchar_t kMonitorWindowTitle[] = L"Pellix Monitor 7";
inline constexpr wchar_t kStartMonitorMessage[] = L"StartMonitor";

// How long the server stays up after its last object went away: long enough for a client that
// releases and re-creates objects in quick succession to find it still running.
inline constexpr DWORD kIdleTimeoutMs = 5000;
// Pause between revoking the class objects and ending, so calls in flight can finish.
inline constexpr DWORD kPauseBeforeExitMs = 1000;

class ExeModule {
 public:
  ExeModule() = default;
  ExeModule(const ExeModule&) = delete;
  ExeModule& operator=(const ExeModule&) = delete;
  ~ExeModule();

  // Records the calling thread as the main thread. True for the first monitor of this session;
  // otherwise hands over to the running monitor (without the embedding flag) and answers false.
  bool checkSingleInstance(bool embedding) noexcept;

  // Creates the shutdown event and starts the shutdown monitor thread; hooks the lock count.
  // Started by COM (`embedding`), the idle wait begins at once: a server whose client went away
  // before creating its object ends like one whose last object went away.
  void startShutdownMonitor(bool embedding) noexcept;

 private:
  static void onIdle(void* self) noexcept;
  static DWORD WINAPI shutdownMonitor(void* self) noexcept;
  void monitorUntilIdle() noexcept;

  DWORD mainThreadId_ = 0;
  win::ScopedHandle shutdownEvent_;
  win::ScopedHandle monitorThread_;
  win::ScopedHandle instanceMutex_;
  volatile LONG activity_ = 0;
};

}  // namespace pxclient
