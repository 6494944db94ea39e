/*
 * Hands the engine's exports to the driver as function pointers, and pumps GetPacket for tests
 * that are themselves the application thread. Each packet pulled is freed by its handle.
 */
#include "linked_exports.h"

#include "coordinator/coordinator_test_access.h"

HostExports linkedExports() {
  HostExports e;
  e.Launch = &Launch;
  e.SetConferenceParameters = &SetConferenceParameters;
  e.ShowContextMenu = &ShowContextMenu;
  e.ExternalRequest = &ExternalRequest;
  e.NotifyConnectionStatus = &NotifyConnectionStatus;
  e.NotifyBandwidth = &NotifyBandwidth;
  e.ShutDown = &ShutDown;
  e.GetPacket = &GetPacket;
  e.FreePacket = &FreePacket;
  e.PutPacket = &PutPacket;
  e.GetHCHandle = &GetHCHandle;
  return e;
}

bool shutDownEngine(int maxCalls) {
  ShutDown();
  for (int i = 0; i < maxCalls; ++i) {
    char* data = nullptr;
    int handle = 0;
    // Packets still queued at shutdown come out first and are freed; a negative length ends the
    // pumping.
    int length = GetPacket(&data, &handle, 1);
    if (length < 0) return true;
    if (length > 0) FreePacket(handle);
  }
  return false;
}

int pullOnce(PacketLog* log) {
  char* data = nullptr;
  int handle = 0;
  int length = GetPacket(&data, &handle, 0);
  if (length > 0) {
    // Copied before FreePacket, after which data may no longer be read.
    if (log) log->emplace_back(data, data + length);
    FreePacket(handle);
  }
  if (pHC) pHC->urgentOnly = false;
  return length;
}

void settleEngine(PacketLog* log) {
  if (!pHC) return;
  PostMessageA(pHC->getHwnd(), WM_NULL, 0, 0);
  MSG msg;
  for (int i = 0; i < 200; ++i) {
    bool queued = pHC && coordinatorParts().queuedPacketCount() > 0;
    // PM_NOREMOVE leaves the message for GetPacket to handle.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && !queued) break;
    if (pullOnce(log) < 0) break;
  }
}
