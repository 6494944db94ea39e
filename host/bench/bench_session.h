// Helpers of the engine's hand-run benchmarks: a millisecond clock, and the engine started as the
// client starts it and sharing the whole desktop.
#pragma once

#include <windows.h>

#include "../tests/linked_exports.h"
#include "hcm_messages.h"
#include "hostbridge.h"

inline double benchNowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Launch, a wide link, the pulling thread, connected, then the whole desktop shared. False when
// the engine did not start.
inline bool startSharingDesktop(HostDriver& driver) {
  driver.launch();
  NotifyBandwidth(20000);
  driver.start(1);
  if (!driver.waitForEngine()) return false;
  NotifyConnectionStatus(kConnected, 0);
  // The status is handled on the engine's thread; a share asked for before it is refused.
  Sleep(300);
  ExternalRequest(HCM_SHARE_DESKTOP, 0);
  return true;
}
