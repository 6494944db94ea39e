#include "linked_exports.h"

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
    int length = GetPacket(&data, &handle, 1);
    if (length < 0) return true;
    if (length > 0) FreePacket(handle);
  }
  return false;
}
