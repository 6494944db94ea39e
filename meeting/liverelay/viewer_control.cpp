/*
 * Reduces the messages between a host and its viewers to one holder_ and judges each viewer
 * message against it. Only viewerMessage makes a viewer the holder, and only after hostMessage has
 * recorded a permitting status; the host's messages, a give-back and viewerLeft clear it. Views
 * are worked out from the present state and not stored, so the caller asks for them again after a
 * change.
 */
#include "viewer_control.h"

#include "vgp_messages.h"

namespace {

constexpr uint8_t kTakeControl = 0;
constexpr uint8_t kGiveBackControl = 1;

}  // namespace

const char* controlVerdictText(ControlVerdict verdict) {
  switch (verdict) {
    case ControlVerdict::kForward:
      return "forwarded";
    case ControlVerdict::kNotInControl:
      return "input from a viewer that does not hold control";
    case ControlVerdict::kHeldByAnother:
      return "control requested while another viewer holds it";
    case ControlVerdict::kNotPermitted:
      return "control requested while the host refuses remote control";
    case ControlVerdict::kNoChange:
      return "a control request that changes nothing";
  }
  return "?";
}

bool ViewerControl::hostMessage(const uint8_t* message, size_t length) {
  if (length == 0 || message == nullptr) return true;
  switch (message[0]) {
    case VGP_REMOTE_CONTROL_STATUS:
      if (length < 2) return true;  // the viewers refuse it themselves
      hostKnown_ = true;
      hostPermits_ = message[1] == 0;
      // A refusal also ends control already taken, and a later permission does not bring it back:
      // the viewer has to ask again.
      if (!hostPermits_) holder_ = kNoViewer;
      return false;
    case VGP_LOCAL_CONTROL:
      if (length < 2) return true;
      // The local user has the keyboard and mouse again. "The remote side has it" adds nothing:
      // which viewer that is, only this record knows; after a give-back it is stale.
      if (message[1] == 0) holder_ = kNoViewer;
      return false;
    case VGP_REGAIN_LOCAL_CONTROL:
      holder_ = kNoViewer;
      return true;
    case VGP_GATEWAY_CONFIG:
      // Width and height 0: hosting stopped, and with it remote control.
      if (length >= kVgpGatewayConfigLength && vgpGet16(message + 1) == 0 &&
          vgpGet16(message + 3) == 0) {
        holder_ = kNoViewer;
      }
      return true;
    default:
      return true;
  }
}

ControlVerdict ViewerControl::viewerMessage(ViewerId viewer, const uint8_t* message,
                                            size_t length) {
  // An idle record has kNoViewer as its holder, so input sent under that id would match it and be
  // forwarded.
  if (length == 0 || message == nullptr || viewer == kNoViewer) return ControlVerdict::kNoChange;
  switch (message[0]) {
    case VGP_REMOTE_CONTROL_REQUEST:
      if (length < 2) return ControlVerdict::kNoChange;
      if (message[1] == kTakeControl) {
        // Tested before the check for another holder, so that a viewer asking twice is not told
        // that somebody else has control.
        if (holder_ == viewer) return ControlVerdict::kNoChange;
        if (holder_ != kNoViewer) return ControlVerdict::kHeldByAnother;
        if (!hostKnown_ || !hostPermits_) return ControlVerdict::kNotPermitted;
        // Recorded before any answer from the host, so a second viewer's request that comes right
        // after already finds control held.
        holder_ = viewer;
        return ControlVerdict::kForward;
      }
      if (message[1] == kGiveBackControl && holder_ == viewer) {
        holder_ = kNoViewer;
        return ControlVerdict::kForward;
      }
      return ControlVerdict::kNoChange;
    case VGP_INPUT:
    case VGP_ACTIVATE_TASK:
      // The host brings a task forward for whoever asks: that is driving its desktop too.
      return holder_ == viewer ? ControlVerdict::kForward : ControlVerdict::kNotInControl;
    default:
      return ControlVerdict::kForward;
  }
}

bool ViewerControl::viewerLeft(ViewerId viewer) {
  // Without the first test, kNoViewer would equal the holder of an idle record and a give-back
  // would be reported.
  if (viewer == kNoViewer || holder_ != viewer) return false;
  holder_ = kNoViewer;
  return true;
}

ControlView ViewerControl::viewOf(ViewerId viewer) const {
  ControlView view;
  view.known = hostKnown_;
  // While viewer 1 holds control this is true for 1 and false for 2; with no holder it equals the
  // host's permission for both.
  view.permitted = hostPermits_ && (holder_ == kNoViewer || holder_ == viewer);
  view.remoteHasControl = holder_ != kNoViewer;
  return view;
}

std::vector<std::vector<uint8_t>> ViewerControl::viewMessages(const ControlView& view) {
  if (!view.known) return {};
  return {{VGP_LOCAL_CONTROL, static_cast<uint8_t>(view.remoteHasControl ? 1 : 0)},
          {VGP_REMOTE_CONTROL_STATUS, static_cast<uint8_t>(view.permitted ? 0 : 1)}};
}

std::vector<uint8_t> ViewerControl::giveBackMessage() {
  return {VGP_REMOTE_CONTROL_REQUEST, kGiveBackControl};
}
