// Who may talk to the live relay and what viewers may send: only pages of the relay's own origin
// on the loopback address, and only the messages a host accepts from viewers, each within the
// size the longest of them needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The longest message a viewer sends (a latency report is 16 bytes, input at most 10); more is
// refused before it is read whole.
inline constexpr size_t kRelayViewerMessageLimit = 64;

// The Host header of a request to the relay: the loopback address or localhost with the relay's
// port. Anything else is a page of another site reached through a name that points here.
bool relayHostAllowed(std::string_view host, uint16_t port);

// The Origin of a WebSocket handshake: a page the relay itself served.
bool relayOriginAllowed(std::string_view origin, uint16_t port);

enum class ViewerMessageVerdict {
  kForward,
  kEmpty,
  kTooLong,
  kNotAccepted,  // a type a host does not take from viewers, or ignores
  kTooShort,
};

ViewerMessageVerdict checkViewerMessage(const uint8_t* message, size_t length);
const char* viewerMessageVerdictText(ViewerMessageVerdict verdict);

// How many messages a page may send: a person's mouse and keys come to a few hundred a second at
// most; a page sending far more would only fill the host's inbound queue. A token bucket: `burst`
// messages at once, refilled at `perSecond`.
class ViewerMessageRate {
 public:
  static constexpr double kPerSecond = 500;
  static constexpr double kBurst = 1000;

  explicit ViewerMessageRate(double perSecond = kPerSecond, double burst = kBurst)
      : perSecond_(perSecond), burst_(burst), tokens_(burst) {}
  // True when a message arriving at `seconds` (any steady clock) may go on.
  bool allow(double seconds);

 private:
  double perSecond_, burst_, tokens_;
  double last_ = -1;
};

// One of the files the page consists of; nullptr for any other request target. The query part of
// the target is not looked at.
struct RelayWebFile {
  const char* fileName;
  const char* contentType;
};
const RelayWebFile* relayWebFile(std::string_view target);
