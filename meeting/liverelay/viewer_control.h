// Which viewer may drive the host's desktop. The engine knows only "the local user" or "the
// remote side": the side that carries the viewers' messages has to know which viewer took
// control, pass input and task activation from that viewer alone, and keep every viewer told who
// has control. The rule: a viewer takes control when nobody holds it and the host permits remote
// control; while one viewer holds it, another's request is refused (that viewer is told remote
// control is refused to it and the remote side has control). Control ends when the holder gives
// it back, leaves, or the host ends it (local user, refusal, hosting stopped).
//
// What each viewer is told is the pair VGP_LocalControl (the remote side has control: some
// viewer holds it) and VGP_RemoteControlStatus (this viewer may take control: the host permits
// it and nobody else holds it). The host's own messages of those two kinds feed this record
// instead of going to the viewers as they are. Platform-free; not thread-safe (the caller locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using ViewerId = uint64_t;
inline constexpr ViewerId kNoViewer = 0;
// The meeting's viewers that are not pages of this relay (the main job's scripted viewer).
inline constexpr ViewerId kOtherViewers = ~ViewerId{0};

enum class ControlVerdict {
  kForward,        // the host is to have the message
  kNotInControl,   // input or task activation from a viewer that does not hold control
  kHeldByAnother,  // a request to take control while another viewer holds it
  kNotPermitted,   // a request to take control while the host refuses remote control
  kNoChange,       // a request that changes nothing: taking control it holds, giving back control
                   // it does not hold, a value the host ignores
};

const char* controlVerdictText(ControlVerdict verdict);

// What one viewer is told about control; nothing until the host has said whether it permits it.
struct ControlView {
  bool known = false;
  bool permitted = false;         // this viewer may take control or holds it
  bool remoteHasControl = false;  // some viewer holds control
  bool operator==(const ControlView& other) const {
    return known == other.known && permitted == other.permitted &&
           remoteHasControl == other.remoteHasControl;
  }
  bool operator!=(const ControlView& other) const { return !(*this == other); }
};

class ViewerControl {
 public:
  // One message the host sent. False when it is not to be relayed as it is: the views stand for
  // it.
  bool hostMessage(const uint8_t* message, size_t length);
  // One checked message from a viewer.
  ControlVerdict viewerMessage(ViewerId viewer, const uint8_t* message, size_t length);
  // The viewer is gone: true when it held control, which the host is then to be told was given
  // back.
  bool viewerLeft(ViewerId viewer);

  ViewerId holder() const { return holder_; }
  ControlView viewOf(ViewerId viewer) const;

  // The messages that tell a viewer its view: VGP_LocalControl, then VGP_RemoteControlStatus (so
  // that a viewer whose request is refused already knows another has control); none while the
  // view is not known.
  static std::vector<std::vector<uint8_t>> viewMessages(const ControlView& view);
  // The request a viewer that leaves would have sent: control given back.
  static std::vector<uint8_t> giveBackMessage();

 private:
  bool hostKnown_ = false;
  bool hostPermits_ = false;
  ViewerId holder_ = kNoViewer;
};
