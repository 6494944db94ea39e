// Who may talk to the live relay and what viewers may send: only pages of the relay's own origin
// on the loopback address, and only the messages a host accepts from viewers, each within the
// size the longest of them needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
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

// When a page's messages came in, as near as the relay can tell while it reads them later than
// they arrive (a burst waits on the socket, and each message costs the relay's thread some time):
// after each message it notes how many of the page's bytes had come in by then, those read plus
// those still waiting on the socket. A message had arrived by the first note that covers its
// last byte. The message rate is counted at those times, so that a burst read slowly is still
// the burst it was.
class MessageArrivals {
 public:
  // Notes closer together than this share one, dated by the first: a message may be taken to
  // have come in up to this much earlier than it did, never later.
  static constexpr double kNoteSpacing = 0.02;

  // A message of `wireBytes` on the socket (frame header included) was read at `now`, with
  // `waiting` more bytes on the socket, or none if the socket was not asked. Returns when it had
  // arrived.
  double read(size_t wireBytes, std::optional<size_t> waiting, double now);
  // Whether to ask the socket at `now`: asking costs time, so it is done once a note spacing.
  bool askDue(double now) const { return now - lastAsked_ >= kNoteSpacing; }
  size_t notes() const { return notes_.size(); }

 private:
  struct Note {
    uint64_t bytes;  // come in by `at`
    double at;
  };
  uint64_t read_ = 0;
  double lastAsked_ = -1;
  std::deque<Note> notes_;
};

// The bytes a page's message of `length` takes on the socket: a masked frame's header and the
// payload (a longer header, or more frames, only make it later in the stream).
constexpr size_t viewerFrameBytes(size_t length) {
  constexpr size_t kBaseHeader = 2, kMask = 4;
  return length + kBaseHeader + kMask + (length >= 126 ? 2 : 0) + (length >= 65536 ? 6 : 0);
}

// One of the files the page consists of; nullptr for any other request target. The query part of
// the target is not looked at.
struct RelayWebFile {
  const char* fileName;
  const char* contentType;
};
const RelayWebFile* relayWebFile(std::string_view target);
