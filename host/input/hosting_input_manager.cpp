#include "hosting_input_manager.h"

#include "../entry/critical_section_lock.h"
#include "../entry/packet_release.h"
#include "../regions/region.h"
#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hosting_contract.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "remote_input_lib.h"

HostingInputManager* pHIM = nullptr;
std::atomic<bool> hostedRegionHasChanged{false};
std::unique_ptr<Region> pLatestHostedRegion;
win::ScopedHandle hInputThread;

namespace {

constexpr char kModuleText[] = "HostingInputManager";
constexpr int kSiteUnknownType = 581;
constexpr int kSiteMalformed = 582;

}  // namespace

HostingInputManager::HostingInputManager(HCHIInterface& host, OutboundQueue& queue,
                                         InputServices& services)
    : host_(host), queue_(queue), services_(services) {
  pHIM = this;
  initHIMLib();
  screen_ = VirtualScreen::current();
  pLatestHostedRegion = std::make_unique<Region>();
  hostedRegionHasChanged = true;
  takeInjectedInputNotice();  // one a window of an earlier engine never took
  createInputThread();
  constructScanCodeArray();
}

HostingInputManager::~HostingInputManager() {
  ending_ = true;
  if (!localControl_) {
    stopInjecting();
    stopListening();
  }
  passMessage(RIL_END_THREAD, 0, 0);
  if (hInputThread) {
    // The input thread may be waiting for the coordinator's lock inside a callback: let it
    // finish. A thread that is already gone (ended, or never claimed the library) has signalled.
    AllCriticalReleased unlocked;
    // Messages other threads send to this thread's windows are answered meanwhile: the input
    // thread (or the hook thread it waits on) may be sending one, and would never return.
    HANDLE thread = hInputThread.get();
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
  hInputThread.reset();
  hostedRegionHasChanged = false;
  pLatestHostedRegion.reset();
  keyTable_.reset();
  // Hands any message still queued back to HandlePacket, which only releases it now.
  termHIMLib();
  pHIM = nullptr;
}

void HostingInputManager::createInputThread() {
  if (hInputThread) return;
  HWND window = host_.getHwnd();
  DWORD id = 0;
  // A failed start leaves remote control without injection; hosting itself goes on.
  hInputThread.reset(CreateThread(nullptr, 0, InputThread, window, 0, &id));
}

// ---- Inbound messages ----

void HostingInputManager::putPacket(int length, const unsigned char* message) {
  if (!message) return;
  VgpInbound parsed = parseInbound(message, length > 0 ? static_cast<size_t>(length) : 0);
  const bool ours = parsed.type == VGP_INPUT || parsed.type == VGP_REMOTE_CONTROL_REQUEST;
  if (parsed.status != VgpInboundStatus::kAccepted || !ours) {
    host_.setHCError(length, kModuleText, kSiteMalformed);
    ReleasePacket(message);
    return;
  }
  if (!passMessage(RIL_INBOUND_MESSAGE, static_cast<WPARAM>(length),
                   reinterpret_cast<LPARAM>(message))) {
    // Not hosting (no receiver registered yet) or no input thread: nobody would hand it back.
    // Input outside a hosting session is no fault of the viewer's and goes unreported.
    ReleasePacket(message);
  }
}

void HostingInputManager::handlePacket(const unsigned char* message) {
  if (!message) return;
  if (!ending_) {
    switch (message[0]) {
      case VGP_REMOTE_CONTROL_REQUEST:
        if (message[1] == 0 && remoteControlPermitted_ && localControl_) {
          startInjecting();
        } else if (message[1] == 1 && !localControl_) {
          stopInjecting();
        }
        break;
      case VGP_INPUT:
        // Injection needs both: a viewer that took control, and a permission still standing.
        if (!localControl_ && remoteControlPermitted_) handleVGPInput(message);
        break;
      default:
        host_.setHCError(message[0], kModuleText, kSiteUnknownType);
        break;
    }
  }
  ReleasePacket(message);
}

void CALLBACK HandlePacket(const unsigned char* message) {
  if (pHIM) {
    pHIM->handlePacket(message);
  } else if (message) {
    ReleasePacket(message);
  }
}

// ---- Control states ----

void HostingInputManager::startInjecting() {
  localControl_ = false;
  altKeyIsDown = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
  capsLockOn = (GetKeyState(VK_CAPITAL) & 1) != 0;
  setControlState(FALSE);
  passMessage(RIL_START_INJECTING, 0, 0);
}

void HostingInputManager::stopInjecting() {
  localControl_ = true;
  passMessage(RIL_STOP_INJECTING, 0, 0);
  setControlState(TRUE);
}

void HostingInputManager::startListening() {
  passMessage(RIL_START_LISTENING, 0, 0);
}

void HostingInputManager::stopListening() {
  passMessage(RIL_STOP_LISTENING, 0, 0);
}

void HostingInputManager::notifyHostingStarted() {
  int permitted = 0;
  COM_ReadRegistryBool(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY, HIM_DEFAULT_CONTROL, &permitted);
  remoteControlPermitted_ = permitted != 0;
  sendRemoteControlStatus();
  if (remoteControlPermitted_) {
    services_.notifyPermitRemoteControl();
  } else {
    services_.notifyRefuseRemoteControl();
  }
  localControl_ = true;
  setParameters(host_.getHwnd(), HandlePacket, TRUE, dynamicControl_);
  startListening();
}

void HostingInputManager::notifyHostingStopped() {
  passMessage(RIL_REFUSE_CONTROL, 0, 0);
  localControl_ = true;
  setParameters(host_.getHwnd(), nullptr, TRUE, dynamicControl_);
  remoteControlPermitted_ = false;
  services_.notifyRefuseRemoteControl();
  stopListening();
  stopInjecting();
  sendRemoteControlStatus();
}

void HostingInputManager::notifyRemoteControlChange(bool permit) {
  if (permit == remoteControlPermitted_) return;
  if (!permit) {
    remoteControlPermitted_ = false;
    services_.notifyRefuseRemoteControl();
    passMessage(RIL_REFUSE_CONTROL, 0, 0);
    // A viewer in control loses it with the permission: the local user has the desktop again.
    if (!localControl_) stopInjecting();
  } else {
    remoteControlPermitted_ = true;
    services_.notifyPermitRemoteControl();
    passMessage(RIL_PERMIT_CONTROL, static_cast<WPARAM>(dynamicControl_.load()), 0);
  }
  sendRemoteControlStatus();
}

void HostingInputManager::hasLocalControl(bool local) {
  uint8_t* area = queue_.fetchVGPSendBuffer(2, nullptr, true);
  if (!area) return;
  size_t length = buildLocalControl(area, 2, !local);
  localControl_ = local;
  setControlState(local ? TRUE : FALSE);
  queue_.sendVGP(&area, static_cast<int>(length));
}

void HostingInputManager::regainLocalControl() {
  stopInjecting();
  uint8_t* area = queue_.fetchVGPSendBuffer(1, nullptr, true);
  if (!area) return;
  queue_.sendVGP(&area, static_cast<int>(buildRegainLocalControl(area, 1)));
}

void HostingInputManager::sendRemoteControlStatus() {
  uint8_t* area = queue_.fetchVGPSendBuffer(2, nullptr, true);
  if (!area) return;
  queue_.sendVGP(&area,
                 static_cast<int>(buildRemoteControlStatus(area, 2, remoteControlPermitted_)));
}

void HostingInputManager::notifyHostedRegionChanged() {
  hostedRegionHasChanged = true;
}
