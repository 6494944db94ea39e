#include "viewer_messages.h"

#include <cstring>

namespace {

// Zeroes the message (its padding bytes stay 0) and writes its type; false when it does not fit.
bool start(uint8_t* out, size_t capacity, size_t length, uint8_t type) {
  if (!out || capacity < length) return false;
  std::memset(out, 0, length);
  out[0] = type;
  return true;
}

// Event kinds 0 and 1: the key state at 4, the character or virtual key at 6.
size_t buildKeyEvent(uint8_t* out, size_t capacity, uint8_t kind, uint16_t keyState,
                     uint16_t code) {
  if (!start(out, capacity, kVgpInputKeyMin, VGP_INPUT)) return 0;
  out[3] = kind;
  vgpPut16(out + 4, keyState);
  vgpPut16(out + 6, code);
  return kVgpInputKeyMin;
}

template <typename Build>
std::vector<uint8_t> asVector(Build build) {
  std::vector<uint8_t> message(kVgpViewerMessageMax);
  message.resize(build(message.data(), message.size()));
  return message;
}

}  // namespace

size_t buildRemoteControlRequest(uint8_t* out, size_t capacity, uint8_t action) {
  if (!start(out, capacity, kVgpRemoteControlRequestMin, VGP_REMOTE_CONTROL_REQUEST)) return 0;
  out[1] = action;
  return kVgpRemoteControlRequestMin;
}

size_t buildLatency(uint8_t* out, size_t capacity, int32_t first, int32_t second, int32_t third) {
  if (!start(out, capacity, kVgpLatencyMin, VGP_LATENCY)) return 0;
  vgpPut32(out + 4, static_cast<uint32_t>(first));
  vgpPut32(out + 8, static_cast<uint32_t>(second));
  vgpPut32(out + 12, static_cast<uint32_t>(third));
  return kVgpLatencyMin;
}

size_t buildActivateTask(uint8_t* out, size_t capacity, uint32_t window) {
  if (!start(out, capacity, kVgpActivateTaskMin, VGP_ACTIVATE_TASK)) return 0;
  vgpPut32(out + 3, window);
  return kVgpActivateTaskMin;
}

size_t buildCharacterInput(uint8_t* out, size_t capacity, uint16_t keyState, uint8_t character) {
  return buildKeyEvent(out, capacity, VGP_INPUT_CHARACTER, keyState, character);
}

size_t buildKeyInput(uint8_t* out, size_t capacity, uint16_t keyState, uint16_t virtualKey) {
  return buildKeyEvent(out, capacity, VGP_INPUT_KEY, keyState, virtualKey);
}

size_t buildMouseInput(uint8_t* out, size_t capacity, uint8_t flags, uint16_t x, uint16_t y) {
  if (!start(out, capacity, kVgpInputMouseMin, VGP_INPUT)) return 0;
  out[3] = VGP_INPUT_MOUSE;
  out[4] = flags;
  vgpPut16(out + 6, x);
  vgpPut16(out + 8, y);
  return kVgpInputMouseMin;
}

std::vector<uint8_t> vgpRemoteControlRequest(uint8_t action) {
  return asVector([&](uint8_t* o, size_t c) { return buildRemoteControlRequest(o, c, action); });
}
std::vector<uint8_t> vgpLatency(int32_t first, int32_t second, int32_t third) {
  return asVector([&](uint8_t* o, size_t c) { return buildLatency(o, c, first, second, third); });
}
std::vector<uint8_t> vgpActivateTask(uint32_t window) {
  return asVector([&](uint8_t* o, size_t c) { return buildActivateTask(o, c, window); });
}
std::vector<uint8_t> vgpCharacterInput(uint16_t keyState, uint8_t character) {
  return asVector(
      [&](uint8_t* o, size_t c) { return buildCharacterInput(o, c, keyState, character); });
}
std::vector<uint8_t> vgpKeyInput(uint16_t keyState, uint16_t virtualKey) {
  return asVector([&](uint8_t* o, size_t c) { return buildKeyInput(o, c, keyState, virtualKey); });
}
std::vector<uint8_t> vgpMouseInput(uint8_t flags, uint16_t x, uint16_t y) {
  return asVector([&](uint8_t* o, size_t c) { return buildMouseInput(o, c, flags, x, y); });
}
