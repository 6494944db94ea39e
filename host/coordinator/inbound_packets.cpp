// Packets from the viewers: checked, handed to the input manager (input and control requests,
// on the client's thread) or posted to the hidden window and handled there.
#include <algorithm>

#include "../entry/critical_section_lock.h"
#include "../entry/host_entry.h"
#include "../vgp/vgp_messages.h"
#include "coordinator_sites.h"
#include "hcm_messages.h"
#include "hosting_coordinator.h"

namespace {

// No inbound message is longer than the largest outbound one.
constexpr int kMaxInboundLength = static_cast<int>(kVgpLargeBufferSize);

}  // namespace

void HostingCoordinator::refuseInbound(const unsigned char* data, int code, int site) {
  setHCError(code, kCoordinatorModuleText, site);
  if (data) ReleasePacket(data);
}

void HostingCoordinator::putPacket(int length, const unsigned char* data) {
  CoordinatorLock lock;
  if (!data || length <= 0 || length > kMaxInboundLength) {
    refuseInbound(data, length, kSiteInboundMalformed);
    return;
  }
  uint8_t type = data[0];
  if (type == VGP_INPUT || type == VGP_REMOTE_CONTROL_REQUEST) {
    inputManager_->putPacket(length, data);
    return;
  }
  inFlight_.push_back(data);
  if (!PostMessageA(hwnd_, HCM_VGP_RECEIVED, static_cast<WPARAM>(length),
                    reinterpret_cast<LPARAM>(data))) {
    takeInFlight(data);
    refuseInbound(data, static_cast<int>(GetLastError()), kSiteVgpPostFailed);
  }
}

bool HostingCoordinator::takeInFlight(const unsigned char* data) {
  auto it = std::find(inFlight_.begin(), inFlight_.end(), data);
  if (it == inFlight_.end()) return false;
  inFlight_.erase(it);
  return true;
}

void HostingCoordinator::onHostingMessageReceived(WPARAM lengthParameter, LPARAM dataParameter) {
  const auto* data = reinterpret_cast<const unsigned char*>(dataParameter);
  // Only packets this coordinator posted itself: anything else that reaches the window with this
  // number is not ours to read or to release.
  if (!data || !takeInFlight(data)) return;
  size_t length = static_cast<size_t>(lengthParameter);
  VgpInbound message = parseInbound(data, length);
  switch (message.status) {
    case VgpInboundStatus::kAccepted:
      if (message.type == VGP_LATENCY) {
        if (panel()) {
          panel()->displayLatency(message.latency.first, message.latency.second,
                                  message.latency.third);
        }
      } else if (message.type == VGP_ACTIVATE_TASK) {
        taskTracker_->activateTask(data, length);
      }
      break;
    case VgpInboundStatus::kIgnored:
    case VgpInboundStatus::kEmpty:
      break;
    case VgpInboundStatus::kRefusedKnown:
      setHCError(message.type, kCoordinatorModuleText, kSiteRefusedKnownType);
      break;
    case VgpInboundStatus::kRefusedUnknown:
      setHCError(message.type, kCoordinatorModuleText, kSiteUnknownType);
      break;
    case VgpInboundStatus::kTooShort:
      setHCError(message.type, kCoordinatorModuleText, kSiteInboundTooShort);
      break;
  }
  ReleasePacket(data);
}
