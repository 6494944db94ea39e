// For the benchmarks under Wine: an engine that shares one window with a viewer in control of it,
// as a meeting has it while someone controls the host's application remotely.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../bench/bench_session.h"
#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
#include "vgp/viewer_messages.h"

// Polls until done() holds or ms pass.
template <typename Done>
bool benchWaitUntil(DWORD ms, Done done) {
  for (DWORD until = GetTickCount() + ms; static_cast<int32_t>(until - GetTickCount()) > 0;) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

// Starts the driver's engine on a fast link, connects, shares window (the point inside lies in
// it), permits remote control and lets the viewer take it. Returns the engine's window, or null
// when the engine did not get that far.
inline HWND startRemoteControl(HostDriver& driver, HWND window, POINT inside) {
  driver.launch();
  NotifyBandwidth(20000);
  driver.start(1);
  if (!driver.waitForEngine()) return nullptr;
  NotifyConnectionStatus(kConnected, 0);
  // The connection report is handled on the engine's thread; sharing needs it.
  benchWaitUntil(3000, [] {
    CoordinatorLock lock;
    return coordinatorParts().connectionState() == kConnected;
  });
  GetHCHandle()->shareApp(window, true);
  HWND engine;
  {
    CoordinatorLock lock;
    engine = pHC->getHwnd();
  }
  benchWaitUntil(3000, [inside] {
    CoordinatorLock lock;
    return coordinatorParts().isHostingStarted() && pHC->isPointInHostedRegion(inside.x, inside.y);
  });
  PostMessageA(engine, HCM_SET_REMOTE_CONTROL, 1, 0);
  benchWaitUntil(2000, [] {
    CoordinatorLock lock;
    return coordinatorParts().inputManager()->isRemoteControlPermitted();
  });
  driver.put(vgpRemoteControlRequest(kVgpTakeControl));
  const bool remote = benchWaitUntil(2000, [] {
    CoordinatorLock lock;
    return !coordinatorParts().inputManager()->isLocalControl();
  });
  return remote ? engine : nullptr;
}
