#include "hosting_input_manager.h"

#include "../coordinator/hosting_coordinator.h"
#include "../entry/host_entry.h"
#include "../vgp/vgp_messages.h"
#include "registry_names.h"
#include "registry_settings.h"

HostingInputManager* pHIM = nullptr;

HostingInputManager::HostingInputManager() {
  pHIM = this;
}

HostingInputManager::~HostingInputManager() {
  pHIM = nullptr;
}

void HostingInputManager::putPacket(int, const unsigned char* message) {
  ReleasePacket(message);
}

void HostingInputManager::notifyHostingStarted() {
  int permitted = 0;
  COM_ReadRegistryBool(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY, HIM_DEFAULT_CONTROL, &permitted);
  remoteControlPermitted_ = permitted != 0;
  sendRemoteControlStatus();
  if (pHC) {
    if (remoteControlPermitted_) {
      pHC->notifyPermitRemoteControl();
    } else {
      pHC->notifyRefuseRemoteControl();
    }
  }
  localControl_ = true;
}

void HostingInputManager::notifyHostingStopped() {
  localControl_ = true;
  remoteControlPermitted_ = false;
  if (pHC) pHC->notifyRefuseRemoteControl();
  sendRemoteControlStatus();
}

void HostingInputManager::notifyRemoteControlChange(bool permit) {
  if (permit == remoteControlPermitted_) return;
  remoteControlPermitted_ = permit;
  if (pHC) {
    if (permit) {
      pHC->notifyPermitRemoteControl();
    } else {
      pHC->notifyRefuseRemoteControl();
    }
  }
  sendRemoteControlStatus();
}

void HostingInputManager::hasLocalControl(bool local) {
  if (!pHC) return;
  uint8_t* area = pHC->fetchVGPSendBuffer(2, nullptr, true);
  if (!area) return;
  size_t length = buildLocalControl(area, 2, !local);
  localControl_ = local;
  pHC->sendVGP(&area, static_cast<int>(length));
}

void HostingInputManager::regainLocalControl() {
  if (!pHC) return;
  uint8_t* area = pHC->fetchVGPSendBuffer(1, nullptr, true);
  if (!area) return;
  pHC->sendVGP(&area, static_cast<int>(buildRegainLocalControl(area, 1)));
}

void HostingInputManager::sendRemoteControlStatus() {
  if (!pHC) return;
  uint8_t* area = pHC->fetchVGPSendBuffer(2, nullptr, true);
  if (!area) return;
  pHC->sendVGP(&area, static_cast<int>(buildRemoteControlStatus(area, 2, remoteControlPermitted_)));
}
