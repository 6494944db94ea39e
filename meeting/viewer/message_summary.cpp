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
  char text[16];
  std::snprintf(text, sizeof(text), "type 0x%02X", type);
  return text;
}

namespace {

std::string describeScreenData(const uint8_t* message, size_t length) {
  std::vector<ScreenDataEntry> entries;
  if (parseScreenData(message, length, &entries) != ViewerStatus::kDrawn) return {};
  size_t pixels8 = 0, pixels24 = 0, compressed = 0, obscured = 0, notShared = 0;
  for (const ScreenDataEntry& e : entries) {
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
  if (compressed) {
    text += " (";
    text += std::to_string(compressed);
    text += " compressed)";
  }
  part(obscured, "obscured");
  part(notShared, "not-shared");
  return text;
}

}  // namespace

std::string summarizeVgpMessage(const uint8_t* message, size_t length) {
  if (length == 0) return "(empty)";
  std::string text = vgpTypeName(message[0]);
  if (message[0] == VGP_GATEWAY_CONFIG && length == kVgpGatewayConfigLength) {
    char detail[48];
    std::snprintf(detail, sizeof(detail), " %ux%u %u-bit", unsigned{vgpGet16(message + 1)},
                  unsigned{vgpGet16(message + 3)}, unsigned{message[5]});
    text += detail;
  } else if (message[0] == VGP_SCREEN_DATA) {
    text += describeScreenData(message, length);
  }
  return text;
}
