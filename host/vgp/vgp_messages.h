// VGP: the messages between the host engine and the viewers. Every message is one packet; byte 0
// is its type; integers are big-endian; texts are counted (16-bit byte length, then the bytes).
// Builders write into a caller's buffer and return the message length, 0 when it does not fit.
// Parsers read inbound packets only within their length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_encoding.h"

// Type codes (byte 0).
enum VGP_MessageType : uint8_t {
  VGP_GATEWAY_CONFIG = 0x01,
  VGP_SCREEN_DATA = 0x02,
  VGP_PALETTE = 0x03,
  VGP_ACTIVE_TASK = 0x07,
  VGP_POINTER_POSITION = 0x0B,
  VGP_POINTER_SHAPE = 0x0C,
  VGP_REMOTE_CONTROL_STATUS = 0x41,
  VGP_REMOTE_CONTROL_REQUEST = 0x42,
  VGP_REGAIN_LOCAL_CONTROL = 0x43,
  VGP_HOST_IDENTIFIER = 0x44,
  VGP_TASK_LIST = 0x45,
  VGP_LOCAL_CONTROL = 0x46,
  VGP_LATENCY = 0x47,
  VGP_ACTIVATE_TASK = 0x87,
  VGP_INPUT = 0x88,
  VGP_IGNORED = 0x89,
};

// Kinds of a screen-data rectangle.
enum enumVGPScreenDataType : uint8_t {
  VGP_SCREEN_OBSCURED = 4,
  VGP_SCREEN_NOT_SHARED = 8,
  VGP_SCREEN_PIXELS_8 = 16,
  VGP_SCREEN_PIXELS_24 = 32,
};

// Message sizes and limits.
inline constexpr size_t kVgpSmallBufferSize = 1536;
inline constexpr size_t kVgpLargeBufferSize = 32756;  // no outbound message is longer
inline constexpr size_t kVgpGatewayConfigLength = 6;
inline constexpr size_t kVgpScreenDataHeaderLength = 3;
inline constexpr size_t kVgpRectLength = 9;        // region kinds
inline constexpr size_t kVgpPixelRectHeader = 12;  // pixel kinds, before the data
inline constexpr size_t kVgpPaletteEntries = 256;
inline constexpr size_t kVgpPaletteLength = 1 + 3 * kVgpPaletteEntries;
inline constexpr size_t kVgpActiveTaskLength = 7;
inline constexpr size_t kVgpPointerPositionLength = 5;
inline constexpr size_t kVgpPointerHideLength = 3;
inline constexpr size_t kVgpPointerShowLength = 4;
inline constexpr int kVgpPointerSize = 32;  // shapes are always 32 x 32
inline constexpr size_t kVgpPointerPixelsLength = kVgpPointerSize * kVgpPointerSize * 4;
inline constexpr size_t kVgpPointerStoreLength = 8 + kVgpPointerPixelsLength;  // 4104
inline constexpr uint8_t kVgpPointerSlots = 25;  // viewers' store: ids 0-24
inline constexpr uint8_t kVgpNoSharedPointer = 25;
inline constexpr size_t kVgpHostIdentifierMax = 64;  // encoded bytes
inline constexpr size_t kVgpTaskListHeaderLength = 3;
inline constexpr size_t kVgpTaskEntryHeaderLength = 6;
inline constexpr uint32_t kVgpScreenAreaWindow = 1;  // pseudo window of a shared screen area

// Pointer shape kinds.
enum VGP_PointerShapeKind : uint8_t {
  VGP_POINTER_HIDE = 0,
  VGP_POINTER_SHOW = 1,
  VGP_POINTER_STORE = 2
};

// 16-bit fields filled from signed values carry 0 for 0 or negative values; so do window handles.
inline uint16_t vgpField16(int value) {
  return value > 0 ? static_cast<uint16_t>(value) : 0;
}
inline uint32_t vgpWindowField(int32_t handle) {
  return handle > 0 ? static_cast<uint32_t>(handle) : 0;
}

inline void vgpPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void vgpPut32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t vgpGet16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t vgpGet32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// ---- Outbound ----

size_t buildGatewayConfig(uint8_t* out, size_t capacity, int width, int height, int bitsPerPixel);
// entries[i] = {red, green, blue}.
size_t buildPalette(uint8_t* out, size_t capacity, const uint8_t (&entries)[kVgpPaletteEntries][3]);
size_t buildActiveTask(uint8_t* out, size_t capacity, int32_t window);
size_t buildPointerPosition(uint8_t* out, size_t capacity, int x, int y);
size_t buildPointerHide(uint8_t* out, size_t capacity);
size_t buildPointerShow(uint8_t* out, size_t capacity, uint8_t id);
// pixels: 32 rows of 32 pixels, each blue, green, red, mask.
size_t buildPointerStore(uint8_t* out, size_t capacity, uint8_t id, uint8_t hotX, uint8_t hotY,
                         const uint8_t* pixels);
size_t buildRemoteControlStatus(uint8_t* out, size_t capacity, bool permitted);
size_t buildRegainLocalControl(uint8_t* out, size_t capacity);
size_t buildLocalControl(uint8_t* out, size_t capacity, bool remoteHasControl);
// The identifier is encoded into at most 64 bytes, cut before the first character that would
// not fit.
size_t buildHostIdentifier(uint8_t* out, size_t capacity, const CodePage& codePage,
                           const char* hostIdentifier);

struct VgpTaskEntry {
  int32_t window;
  const char* title;  // code-page text; must not be null
};
// Length of the task list for these entries (3 + per entry 6 + encoded title).
size_t taskListSize(const CodePage& codePage, const VgpTaskEntry* entries, size_t count);
// 0 when count is 0 (there is no empty task list) or it does not fit. Titles longer than a
// 16-bit length are cut at a character boundary.
size_t buildTaskList(uint8_t* out, size_t capacity, const CodePage& codePage,
                     const VgpTaskEntry* entries, size_t count);

// Builds one screen-data message in place: entries are added in the caller's order; finish()
// writes the count. Pixel entries: the caller compresses or copies into pixelArea(), then commits.
class VgpScreenDataBuilder {
 public:
  VgpScreenDataBuilder(uint8_t* out, size_t capacity);
  // Kind VGP_SCREEN_OBSCURED or VGP_SCREEN_NOT_SHARED; false when it does not fit.
  bool addRegionRect(int left, int top, int width, int height, enumVGPScreenDataType kind);
  // Where the next pixel entry's data goes, and how many bytes it may take (0 when not even the
  // entry's header fits).
  uint8_t* pixelArea(size_t* room);
  // Records a pixel entry whose dataLength bytes already stand in pixelArea(); false when they
  // do not fit or the length needs more than 16 bits.
  bool commitPixelRect(int left, int top, int width, int height, enumVGPScreenDataType kind,
                       bool compressed, size_t dataLength);
  uint16_t count() const { return count_; }
  size_t length() const { return length_; }
  // Remaining room after the entries so far.
  size_t room() const { return capacity_ - length_; }
  // The message length, or 0 when there is no entry (such a message is never sent).
  size_t finish();

 private:
  void putRect(uint8_t* p, int left, int top, int width, int height, uint8_t kind);
  uint8_t* out_;
  size_t capacity_;
  size_t length_;
  uint16_t count_ = 0;
};

// ---- Inbound ----

enum class VgpInboundStatus {
  kAccepted,
  kIgnored,         // VGP_Ignored: released unread
  kRefusedKnown,    // a type a host does not accept
  kRefusedUnknown,  // any other type
  kTooShort,        // shorter than the fields its type reads
  kEmpty,           // no type byte at all
};

// Where an inbound type stands: accepted, ignored, refused as known or unknown.
VgpInboundStatus classifyInboundType(uint8_t type);

struct VGP_RemoteControlRequestFields {
  uint8_t action;  // 0 take control, 1 give it back, others ignored
};
struct VGP_LatencyFields {
  int32_t first, second, third;
};
struct VGP_ActivateTaskFields {
  uint32_t window;
};
enum VGP_InputKind : uint8_t { VGP_INPUT_CHARACTER = 0, VGP_INPUT_KEY = 1, VGP_INPUT_MOUSE = 2 };
struct VGP_InputFields {
  uint8_t kind;         // VGP_InputKind; other values are ignored by the input manager
  uint16_t keyState;    // kinds 0 and 1
  uint16_t virtualKey;  // kind 1
  uint8_t character;    // kind 0
  uint8_t mouseFlags;   // kind 2
  uint16_t x, y;        // kind 2
};

// Fewest bytes each accepted type needs (VGP_Input: of its event kind; see parseInbound).
inline constexpr size_t kVgpRemoteControlRequestMin = 2;
inline constexpr size_t kVgpLatencyMin = 16;
inline constexpr size_t kVgpActivateTaskMin = 7;
inline constexpr size_t kVgpInputKindMin = 4;
inline constexpr size_t kVgpInputKeyMin = 8;
inline constexpr size_t kVgpInputMouseMin = 10;

struct VgpInbound {
  VgpInboundStatus status = VgpInboundStatus::kEmpty;
  uint8_t type = 0;
  union {
    VGP_RemoteControlRequestFields remoteControlRequest;
    VGP_LatencyFields latency;
    VGP_ActivateTaskFields activateTask;
    VGP_InputFields input;
  };
  VgpInbound() : input{} {}
};

// Reads one inbound packet. An input event whose kind is not 0, 1 or 2 is accepted with only its
// kind read (the input manager ignores it).
VgpInbound parseInbound(const uint8_t* data, size_t length);
