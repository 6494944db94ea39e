/*
 * Decides who the relay answers, what it takes from pages and which files it serves. The address
 * checks compare text only and look up no names, and the origin check strips its scheme and reuses
 * the host check. The rate limiter and the arrival tracker read no clock: callers pass times in
 * seconds, and both keep state between calls.
 */
#include "relay_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "vgp_messages.h"

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char above 127 may be, hence
    // the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool relayHostAllowed(std::string_view host, uint16_t port) {
  // The last colon, because "[::1]:8080" has others inside the brackets. The port is compared as
  // text, so "localhost" without one or "localhost:08080" is refused.
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) {
    return false;
  }
  const std::string_view name = host.substr(0, colon);
  return name == "127.0.0.1" || name == "[::1]" || equalsIgnoringCase(name, "localhost");
}

bool relayOriginAllowed(std::string_view origin, uint16_t port) {
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() ||
      !equalsIgnoringCase(origin.substr(0, scheme.size()), scheme)) {
    return false;
  }
  return relayHostAllowed(origin.substr(scheme.size()), port);
}

ViewerMessageVerdict checkViewerMessage(const uint8_t* message, size_t length) {
  // Both length checks come first, so the parser gets neither a null pointer nor more than the
  // limit.
  if (length == 0 || !message) return ViewerMessageVerdict::kEmpty;
  if (length > kRelayViewerMessageLimit) return ViewerMessageVerdict::kTooLong;
  const VgpInbound inbound = parseInbound(message, length);
  switch (inbound.status) {
    case VgpInboundStatus::kAccepted:
      return ViewerMessageVerdict::kForward;
    case VgpInboundStatus::kTooShort:
      return ViewerMessageVerdict::kTooShort;
    case VgpInboundStatus::kEmpty:
      return ViewerMessageVerdict::kEmpty;
    default:
      return ViewerMessageVerdict::kNotAccepted;
  }
}

const char* viewerMessageVerdictText(ViewerMessageVerdict verdict) {
  switch (verdict) {
    case ViewerMessageVerdict::kForward:
      return "forwarded";
    case ViewerMessageVerdict::kEmpty:
      return "empty";
    case ViewerMessageVerdict::kTooLong:
      return "longer than any viewer message";
    case ViewerMessageVerdict::kNotAccepted:
      return "not a message a host takes from viewers";
    case ViewerMessageVerdict::kTooShort:
      return "shorter than its type needs";
  }
  return "?";
}

bool ViewerMessageRate::allow(double seconds) {
  // The first call finds the bucket full and only sets the clock. At the default rate, 0.01
  // seconds add 5 tokens.
  if (last_ >= 0 && seconds > last_)
    tokens_ = std::min(burst_, tokens_ + (seconds - last_) * perSecond_);
  // An earlier time leaves the clock alone; moving it back would refill the same span twice.
  if (last_ < 0 || seconds > last_) last_ = seconds;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

double MessageArrivals::read(size_t wireBytes, std::optional<size_t> asked, double now) {
  read_ += wireBytes;
  while (!notes_.empty() && notes_.front().bytes < read_) notes_.pop_front();
  // Say 100 bytes are read at 1.0 with 300 waiting: the note is {400, 1.0}, and the next 100, read
  // at 1.5, count as arrived at 1.0.
  const double arrived = notes_.empty() ? now : std::min(notes_.front().at, now);
  while (!notes_.empty() && notes_.front().bytes <= read_) notes_.pop_front();  // all read
  if (asked) lastAsked_ = now;
  const size_t waiting = asked.value_or(0);
  const uint64_t seen = read_ + waiting;
  // Only a higher total is noted, which keeps the notes rising in bytes, as the search from the
  // front needs.
  if (waiting > 0 && (notes_.empty() || seen > notes_.back().bytes)) {
    if (!notes_.empty() && now - notes_.back().at < kNoteSpacing) {
      notes_.back().bytes = seen;
    } else {
      notes_.push_back({seen, now});
    }
  }
  return arrived;
}

const RelayWebFile* relayWebFile(std::string_view target) {
  // Static, since callers get a pointer into this table.
  static constexpr std::array<std::pair<std::string_view, RelayWebFile>, 5> files{{
      {"/", {"index.html", "text/html; charset=utf-8"}},
      {"/viewer.js", {"viewer.js", "text/javascript; charset=utf-8"}},
      {"/viewer.css", {"viewer.css", "text/css; charset=utf-8"}},
      {"/live_decoder.js", {"live_decoder.js", "text/javascript; charset=utf-8"}},
      {"/live_decoder.wasm", {"live_decoder.wasm", "application/wasm"}},
  }};
  const size_t query = target.find('?');
  if (query != std::string_view::npos) target = target.substr(0, query);
  for (const auto& [path, file] : files) {
    if (target == path) return &file;
  }
  return nullptr;
}
