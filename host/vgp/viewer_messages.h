// VGP: the messages a viewer sends to the host (VGP_RemoteControlRequest, VGP_Latency,
// VGP_ActivateTask, VGP_Input), built in the layouts parseInbound reads. Every builder of them
// (the meeting client, the engine's tests, the web viewer's decoder) uses these.
// Builders write into a caller's buffer and return the message length, 0 when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vgp_messages.h"

// Actions of VGP_RemoteControlRequest.
inline constexpr uint8_t kVgpTakeControl = 0;
inline constexpr uint8_t kVgpGiveBackControl = 1;

// Key states of VGP_Input's character and key events (the high bits of a key message's lParam).
inline constexpr uint16_t kVgpKeyPress = 0x0000;
inline constexpr uint16_t kVgpKeyRepeat = 0x4000;
inline constexpr uint16_t kVgpKeyRelease = 0xC000;

// Flags of VGP_Input's mouse events: a move, or a button with kVgpMouseDown when it is pressed.
inline constexpr uint8_t kVgpMouseMove = 0x08;
inline constexpr uint8_t kVgpMouseLeft = 0x10;
inline constexpr uint8_t kVgpMouseRight = 0x20;
inline constexpr uint8_t kVgpMouseMiddle = 0x40;
inline constexpr uint8_t kVgpMouseDown = 0x80;

// Room for the longest of these messages.
inline constexpr size_t kVgpViewerMessageMax = kVgpLatencyMin;

size_t buildRemoteControlRequest(uint8_t* out, size_t capacity, uint8_t action);
size_t buildLatency(uint8_t* out, size_t capacity, int32_t first, int32_t second, int32_t third);
size_t buildActivateTask(uint8_t* out, size_t capacity, uint32_t window);
size_t buildCharacterInput(uint8_t* out, size_t capacity, uint16_t keyState, uint8_t character);
size_t buildKeyInput(uint8_t* out, size_t capacity, uint16_t keyState, uint16_t virtualKey);
size_t buildMouseInput(uint8_t* out, size_t capacity, uint8_t flags, uint16_t x, uint16_t y);

// The same messages as byte vectors, for callers that queue packets.
std::vector<uint8_t> vgpRemoteControlRequest(uint8_t action);
std::vector<uint8_t> vgpLatency(int32_t first, int32_t second, int32_t third);
std::vector<uint8_t> vgpActivateTask(uint32_t window);
std::vector<uint8_t> vgpCharacterInput(uint16_t keyState, uint8_t character);
std::vector<uint8_t> vgpKeyInput(uint16_t keyState, uint16_t virtualKey);
std::vector<uint8_t> vgpMouseInput(uint8_t flags, uint16_t x, uint16_t y);
