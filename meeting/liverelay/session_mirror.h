// What a viewer joining now must be shown: the relay plays every message the host sends into a
// picture of its own and keeps the latest message of each kind that states something lasting
// (configuration, palette, pointer shapes and position, tasks). A snapshot turns that into
// messages a fresh viewer can play from nothing: afterwards it stands exactly where a viewer that
// saw the whole stream stands. Who has remote control is kept apart (ViewerControl): each viewer
// is told its own view of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "viewer_picture.h"

using RelayMessage = std::vector<uint8_t>;
using SharedRelayMessage = std::shared_ptr<const RelayMessage>;

class SessionMirror {
 public:
  // Screen-data messages of a snapshot are at most this long, as the host's own.
  static constexpr size_t kSnapshotMessageLimit = 32756;

  SessionMirror() = default;

  // One message the host sent, type byte first. Messages the picture refuses are still relayed
  // (the viewers decide); the mirror keeps what it could use.
  void feed(const uint8_t* message, size_t length);

  // The messages that bring a new viewer to the current state, in the order to send them.
  std::vector<SharedRelayMessage> snapshot() const;

  const ViewerPicture& picture() const { return picture_; }
  uint64_t refused() const { return refused_; }

 private:
  void appendScreenData(std::vector<SharedRelayMessage>* out) const;

  ViewerPicture picture_;
  std::optional<RelayMessage> configuration_;
  std::optional<RelayMessage> palette_;
  std::array<std::optional<RelayMessage>, 25> pointerStore_;
  std::optional<RelayMessage> pointerShape_;  // the last show or hide
  std::optional<RelayMessage> pointerPosition_;
  std::optional<RelayMessage> activeTask_;
  std::optional<RelayMessage> taskList_;
  std::optional<RelayMessage> hostIdentifier_;
  uint64_t refused_ = 0;
};
