/*
 * Turns the raw bytes of one VGP message into a single line of text: the type's name, then such
 * details as the bytes bear out. describeVgpMessage reads the type byte and hands the message to
 * one helper for screen data and to another for the remaining types; a type without a case there
 * is tried as something a viewer sends. A helper that finds the bytes too short returns an empty
 * string, which leaves the type name alone. No state is kept between calls.
 */
#include "message_summary.h"

#include <cstdio>
#include <vector>

#include "screen_data.h"
#include "vgp_messages.h"

std::string vgpTypeName(uint8_t type) {
  switch (type) {
    case VGP_GATEWAY_CONFIG:
      return "GatewayConfig";
    case VGP_SCREEN_DATA:
      return "ScreenData";
    case VGP_PALETTE:
      return "Palette";
    case VGP_ACTIVE_TASK:
      return "ActiveTask";
    case VGP_POINTER_POSITION:
      return "PointerPosition";
    case VGP_POINTER_SHAPE:
      return "PointerShape";
    case VGP_REMOTE_CONTROL_STATUS:
      return "RemoteControlStatus";
    case VGP_REMOTE_CONTROL_REQUEST:
      return "RemoteControlRequest";
    case VGP_REGAIN_LOCAL_CONTROL:
      return "RegainLocalControl";
    case VGP_HOST_IDENTIFIER:
      return "HostIdentifier";
    case VGP_TASK_LIST:
      return "TaskList";
    case VGP_LOCAL_CONTROL:
      return "LocalControl";
    case VGP_LATENCY:
      return "Latency";
    case VGP_ACTIVATE_TASK:
      return "ActivateTask";
    case VGP_INPUT:
      return "Input";
    case VGP_IGNORED:
      return "Ignored";
  }
  // Unlisted types leave the switch and are written in hex, so no byte value is without a name.
  char text[16];
  std::snprintf(text, sizeof(text), "type 0x%02X", type);
  return text;
}

namespace {

// Tallies the parsed rectangles by kind. Unless the whole structure is sound the result is empty,
// so a partly filled entry list is not counted.
std::string describeScreenData(const uint8_t* message, size_t length) {
  std::vector<ScreenDataEntry> entries;
  if (parseScreenData(message, length, &entries) != ViewerStatus::kDrawn) return {};
  size_t pixels8 = 0, pixels24 = 0, compressed = 0, obscured = 0, notShared = 0;
  for (const ScreenDataEntry& e : entries) {
    // A comparison adds 0 or 1, so these sums count the matching entries.
    pixels8 += e.kind == VGP_SCREEN_PIXELS_8;
    pixels24 += e.kind == VGP_SCREEN_PIXELS_24;
    compressed += e.isPixels() && e.compressed;
    obscured += e.kind == VGP_SCREEN_OBSCURED;
    notShared += e.kind == VGP_SCREEN_NOT_SHARED;
  }
  std::string text = " ";
  text += std::to_string(entries.size());
  text += " rects:";
  const char* sep = " ";
  // Skips a count of zero. The first part written follows the colon with a plain space and then
  // switches sep to a comma, giving "1 pixels-24, 2 obscured" with no stray comma.
  auto part = [&](size_t n, const char* what) {
    if (n == 0) return;
    text += sep;
    text += std::to_string(n);
    text += ' ';
    text += what;
    sep = ", ";
  };
  part(pixels8, "pixels-8");
  part(pixels24, "pixels-24");
  // One figure covers both pixel kinds, so it has to follow both: "1 pixels-8, 2 pixels-24 (2
  // compressed)".
  if (compressed) {
    text += " (";
    text += std::to_string(compressed);
    text += " compressed)";
  }
  part(obscured, "obscured");
  part(notShared, "not-shared");
  return text;
}

// Counted text at `at` (16-bit length, then the bytes) in quotes, at most `most` bytes of it with
// control bytes shown as '?'; empty when it runs past the message.
std::string quotedText(const uint8_t* message, size_t length, size_t at, size_t most) {
  // A text that fits returns at least its two quotes, even at length 0, so callers may take an
  // empty string as failure. This check covers the length field before it is read, the next one
  // the bytes it announces.
  if (at + 2 > length) return {};
  const size_t n = vgpGet16(message + at);
  if (at + 2 + n > length) return {};
  std::string text = "\"";
  for (size_t i = 0; i < n && i < most; ++i) {
    const uint8_t c = message[at + 2 + i];
    text += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  // The dots mark what was left out: with `most` at 100, a text of 130 bytes shows 100 and then
  // the dots.
  return text + (n > most ? "...\"" : "\"");
}

// Gives the count the message announces, then entries in order up to the first that is incomplete.
// A cut list therefore still tells its count.
std::string describeTaskList(const uint8_t* message, size_t length) {
  if (length < kVgpTaskListHeaderLength) return {};
  const unsigned count = vgpGet16(message + 1);
  std::string text = " ";
  text += std::to_string(count);
  text += count == 1 ? " entry" : " entries";
  size_t at = kVgpTaskListHeaderLength;
  for (unsigned i = 0; i < count && at + kVgpTaskEntryHeaderLength <= length; ++i) {
    // An entry starts with a 32-bit window, so its counted title begins 4 bytes in. An empty
    // result means the title runs past the message, and the walk ends there.
    const std::string title = quotedText(message, length, at + 4, 100);
    if (title.empty()) break;
    // The longest text is 4 characters, 8 hex digits, a space and the terminator: 14 of the 16
    // bytes.
    char window[16];
    std::snprintf(window, sizeof(window), " [0x%x ", unsigned{vgpGet32(message + at)});
    text += window;
    text += title;
    text += ']';
    // Steps over the title's full length, not the 100 bytes shown; otherwise the next entry would
    // be read from the middle of a long title.
    at += kVgpTaskEntryHeaderLength + vgpGet16(message + at + 4);
  }
  return text;
}

// An unknown kind is shown by its number, so it stays visible in a log.
std::string describeInput(const VGP_InputFields& input) {
  char text[64];
  switch (input.kind) {
    case VGP_INPUT_CHARACTER:
      std::snprintf(text, sizeof(text), " character 0x%02x state 0x%04x", unsigned{input.character},
                    unsigned{input.keyState});
      break;
    case VGP_INPUT_KEY:
      std::snprintf(text, sizeof(text), " key 0x%02x state 0x%04x", unsigned{input.virtualKey},
                    unsigned{input.keyState});
      break;
    case VGP_INPUT_MOUSE:
      std::snprintf(text, sizeof(text), " mouse 0x%02x at (%u, %u)", unsigned{input.mouseFlags},
                    unsigned{input.x}, unsigned{input.y});
      break;
    default:
      std::snprintf(text, sizeof(text), " kind %u", unsigned{input.kind});
  }
  return text;
}

// What a viewer sends, as the host reads it; nothing when it is too short.
std::string describeInbound(const uint8_t* message, size_t length) {
  // The fields of m are read only once the parse has accepted the message.
  const VgpInbound m = parseInbound(message, length);
  if (m.status != VgpInboundStatus::kAccepted) return {};
  char text[64];
  switch (m.type) {
    case VGP_REMOTE_CONTROL_REQUEST:
      // Only 0 and 1 have words. Other values must be taken out here, or the choice below would
      // call them "give back".
      if (m.remoteControlRequest.action > 1) {
        std::snprintf(text, sizeof(text), " action %u", unsigned{m.remoteControlRequest.action});
        return text;
      }
      return m.remoteControlRequest.action == 0 ? " take" : " give back";
    case VGP_LATENCY:
      std::snprintf(text, sizeof(text), " %d %d %d", int(m.latency.first), int(m.latency.second),
                    int(m.latency.third));
      return text;
    case VGP_ACTIVATE_TASK:
      std::snprintf(text, sizeof(text), " window 0x%x", unsigned{m.activateTask.window});
      return text;
    case VGP_INPUT:
      return describeInput(m.input);
  }
  return {};
}

// Needs at least one byte, which describeVgpMessage ensures. Fields after the type are read only
// once the length has been checked.
std::string describeFields(const uint8_t* message, size_t length) {
  char text[48];
  switch (message[0]) {
    case VGP_ACTIVE_TASK:
      if (length < kVgpActiveTaskLength) return {};
      std::snprintf(text, sizeof(text), " window 0x%x", unsigned{vgpGet32(message + 3)});
      return text;
    case VGP_POINTER_POSITION:
      if (length < kVgpPointerPositionLength) return {};
      std::snprintf(text, sizeof(text), " (%u, %u)", unsigned{vgpGet16(message + 1)},
                    unsigned{vgpGet16(message + 3)});
      return text;
    case VGP_POINTER_SHAPE:
      if (length < kVgpPointerHideLength) return {};
      // Hide is the shorter form, so it is settled before the length that show and store need is
      // demanded; their id is at byte 3.
      if (message[1] == VGP_POINTER_HIDE) return " hide";
      if (length < kVgpPointerShowLength) return {};
      if (message[1] == VGP_POINTER_SHOW || message[1] == VGP_POINTER_STORE) {
        std::snprintf(text, sizeof(text), " %s id %u",
                      message[1] == VGP_POINTER_SHOW ? "show" : "store", unsigned{message[3]});
      } else {
        std::snprintf(text, sizeof(text), " kind %u", unsigned{message[1]});
      }
      return text;
    case VGP_REMOTE_CONTROL_STATUS:
      if (length < 2) return {};
      // Here 0 is the granting value, while in the next case a nonzero byte means the remote side.
      return message[1] == 0 ? " permitted" : " refused";
    case VGP_LOCAL_CONTROL:
      if (length < 2) return {};
      return message[1] ? " remote" : " local";
    case VGP_HOST_IDENTIFIER: {
      const std::string name = quotedText(message, length, 1, kVgpHostIdentifierMax);
      // The space is added only in front of a name, so a cut message does not end in a blank.
      return name.empty() ? name : ' ' + name;
    }
    case VGP_TASK_LIST:
      return describeTaskList(message, length);
  }
  return describeInbound(message, length);
}

}  // namespace

// The empty case must come first, since the steps after it read message[0]. A gateway message of
// any other length than the expected one gets no size text, because its fields at bytes 1, 3 and 5
// may not be there.
std::string describeVgpMessage(const uint8_t* message, size_t length) {
  if (length == 0) return "(empty)";
  std::string text = vgpTypeName(message[0]);
  if (message[0] == VGP_GATEWAY_CONFIG && length == kVgpGatewayConfigLength) {
    char detail[48];
    std::snprintf(detail, sizeof(detail), " %ux%u %u-bit", unsigned{vgpGet16(message + 1)},
                  unsigned{vgpGet16(message + 3)}, unsigned{message[5]});
    text += detail;
  } else if (message[0] == VGP_SCREEN_DATA) {
    text += describeScreenData(message, length);
  } else {
    text += describeFields(message, length);
  }
  return text;
}
