/*
 * Encodes the host's outbound packets and decodes what viewers send back. Each build function
 * tests the capacity before it writes, so a 0 return leaves the buffer untouched. Screen data
 * alone is put together over several calls: VgpScreenDataBuilder appends entries behind a gap left
 * for the header, and finish() fills that gap last. Inbound data goes through
 * classifyInboundType() first, and parseInbound() reads fields only of accepted types.
 */
#include "vgp_messages.h"

#include <cstring>

size_t buildGatewayConfig(uint8_t* out, size_t capacity, int width, int height, int bitsPerPixel) {
  if (capacity < kVgpGatewayConfigLength) return 0;
  // A 1920 x 1080 screen at 24 bits gives the bytes 01 07 80 04 38 18.
  out[0] = VGP_GATEWAY_CONFIG;
  vgpPut16(out + 1, vgpField16(width));
  vgpPut16(out + 3, vgpField16(height));
  out[5] = static_cast<uint8_t>(bitsPerPixel);
  return kVgpGatewayConfigLength;
}

size_t buildPalette(uint8_t* out, size_t capacity,
                    const uint8_t (&entries)[kVgpPaletteEntries][3]) {
  if (capacity < kVgpPaletteLength) return 0;
  out[0] = VGP_PALETTE;
  // entries is a reference to the whole array, so sizeof gives 256 * 3 = 768 bytes, not a
  // pointer's size.
  memcpy(out + 1, entries, sizeof(entries));
  return kVgpPaletteLength;
}

size_t buildActiveTask(uint8_t* out, size_t capacity, int32_t window) {
  if (capacity < kVgpActiveTaskLength) return 0;
  out[0] = VGP_ACTIVE_TASK;
  vgpPut16(out + 1, 0);
  vgpPut32(out + 3, vgpWindowField(window));
  return kVgpActiveTaskLength;
}

size_t buildPointerPosition(uint8_t* out, size_t capacity, int x, int y) {
  if (capacity < kVgpPointerPositionLength) return 0;
  out[0] = VGP_POINTER_POSITION;
  vgpPut16(out + 1, vgpField16(x));
  vgpPut16(out + 3, vgpField16(y));
  return kVgpPointerPositionLength;
}

size_t buildPointerHide(uint8_t* out, size_t capacity) {
  if (capacity < kVgpPointerHideLength) return 0;
  out[0] = VGP_POINTER_SHAPE;
  out[1] = VGP_POINTER_HIDE;
  out[2] = 0;
  return kVgpPointerHideLength;
}

size_t buildPointerShow(uint8_t* out, size_t capacity, uint8_t id) {
  // Id 25 may be shown though it can't be stored; buildPointerStore() stops at slot 24.
  if (capacity < kVgpPointerShowLength || id > kVgpNoSharedPointer) return 0;
  out[0] = VGP_POINTER_SHAPE;
  out[1] = VGP_POINTER_SHOW;
  out[2] = 0;
  out[3] = id;
  return kVgpPointerShowLength;
}

size_t buildPointerStore(uint8_t* out, size_t capacity, uint8_t id, uint8_t hotX, uint8_t hotY,
                         const uint8_t* pixels) {
  // pixels must hold the full 32 * 32 * 4 = 4096 bytes, since the copy below always takes that
  // many.
  if (capacity < kVgpPointerStoreLength || id >= kVgpPointerSlots || !pixels) return 0;
  out[0] = VGP_POINTER_SHAPE;
  out[1] = VGP_POINTER_STORE;
  out[2] = 0;
  out[3] = id;
  out[4] = hotX;
  out[5] = hotY;
  out[6] = kVgpPointerSize;
  out[7] = kVgpPointerSize;
  memcpy(out + 8, pixels, kVgpPointerPixelsLength);
  return kVgpPointerStoreLength;
}

namespace {

size_t buildTwoBytes(uint8_t* out, size_t capacity, uint8_t type, uint8_t value) {
  if (capacity < 2) return 0;
  out[0] = type;
  out[1] = value;
  return 2;
}

// Encoded title length on the wire: whole characters up to the 16-bit length field's limit.
size_t encodedTitleLength(const CodePage& codePage, const char* title) {
  size_t length = findUTFSize(codePage, title);
  // A title that encodes to 70000 bytes is measured again with a limit of 65535. The null output
  // asks only for the length, which can fall below the limit when a character would straddle it.
  return length <= UINT16_MAX ? length : encodeUTF(codePage, title, nullptr, UINT16_MAX);
}

}  // namespace

size_t buildRemoteControlStatus(uint8_t* out, size_t capacity, bool permitted) {
  // The wire value is inverted: 0 means permitted, 1 means not permitted.
  return buildTwoBytes(out, capacity, VGP_REMOTE_CONTROL_STATUS, permitted ? 0 : 1);
}

size_t buildRegainLocalControl(uint8_t* out, size_t capacity) {
  if (capacity < 1) return 0;
  out[0] = VGP_REGAIN_LOCAL_CONTROL;
  return 1;
}

size_t buildLocalControl(uint8_t* out, size_t capacity, bool remoteHasControl) {
  return buildTwoBytes(out, capacity, VGP_LOCAL_CONTROL, remoteHasControl ? 1 : 0);
}

size_t buildHostIdentifier(uint8_t* out, size_t capacity, const CodePage& codePage,
                           const char* hostIdentifier) {
  // Encoding goes to a scratch buffer first because the length precedes the text and the capacity
  // test needs it. Only the bytes used count: a 10-byte name fits a 13-byte buffer.
  uint8_t encoded[kVgpHostIdentifierMax];
  size_t n = encodeUTF(codePage, hostIdentifier, encoded, sizeof(encoded));
  if (capacity < 3 + n) return 0;
  out[0] = VGP_HOST_IDENTIFIER;
  vgpPut16(out + 1, static_cast<uint16_t>(n));
  memcpy(out + 3, encoded, n);
  return 3 + n;
}

size_t taskListSize(const CodePage& codePage, const VgpTaskEntry* entries, size_t count) {
  size_t size = kVgpTaskListHeaderLength;
  for (size_t i = 0; i < count; ++i) {
    // Titles of 5 and 8 encoded bytes give 3 + (6 + 5) + (6 + 8) = 28. buildTaskList() lays its
    // entries out by the same sums, so the two must change together.
    size += kVgpTaskEntryHeaderLength + encodedTitleLength(codePage, entries[i].title);
  }
  return size;
}

size_t buildTaskList(uint8_t* out, size_t capacity, const CodePage& codePage,
                     const VgpTaskEntry* entries, size_t count) {
  if (count == 0 || count > UINT16_MAX) return 0;
  // This one test covers the writes in the loop below, which has no checks of its own.
  if (taskListSize(codePage, entries, count) > capacity) return 0;
  out[0] = VGP_TASK_LIST;
  vgpPut16(out + 1, static_cast<uint16_t>(count));
  size_t length = kVgpTaskListHeaderLength;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* entry = out + length;
    size_t n = encodedTitleLength(codePage, entries[i].title);
    vgpPut32(entry, vgpWindowField(entries[i].window));
    vgpPut16(entry + 4, static_cast<uint16_t>(n));
    encodeUTF(codePage, entries[i].title, entry + kVgpTaskEntryHeaderLength, n);
    length += kVgpTaskEntryHeaderLength + n;
  }
  return length;
}

// length_ starts past the header, or at capacity_ when the buffer is too small even for that. It
// thus never exceeds capacity_, and the unsigned subtraction in room() can't wrap.
VgpScreenDataBuilder::VgpScreenDataBuilder(uint8_t* out, size_t capacity)
    : out_(out),
      capacity_(capacity),
      length_(capacity >= kVgpScreenDataHeaderLength ? kVgpScreenDataHeaderLength : capacity) {}

void VgpScreenDataBuilder::putRect(uint8_t* p, int left, int top, int width, int height,
                                   uint8_t kind) {
  vgpPut16(p, vgpField16(left));
  vgpPut16(p + 2, vgpField16(top));
  vgpPut16(p + 4, vgpField16(width));
  vgpPut16(p + 6, vgpField16(height));
  p[8] = kind;
}

// A refused entry changes nothing, so after false the caller can still finish() the message with
// the entries it has.
bool VgpScreenDataBuilder::addRegionRect(int left, int top, int width, int height,
                                         enumVGPScreenDataType kind) {
  if (capacity_ < kVgpScreenDataHeaderLength || room() < kVgpRectLength || count_ == UINT16_MAX) {
    return false;
  }
  putRect(out_ + length_, left, top, width, height, kind);
  length_ += kVgpRectLength;
  ++count_;
  return true;
}

// Nothing is reserved here. In an empty 1536-byte buffer the data starts at offset 15 with 1521
// bytes of room. Adding a region rectangle before the commit would move the area on, and the
// commit would then describe the wrong bytes.
uint8_t* VgpScreenDataBuilder::pixelArea(size_t* room) {
  if (capacity_ < kVgpScreenDataHeaderLength || this->room() < kVgpPixelRectHeader) {
    *room = 0;
    return nullptr;
  }
  *room = this->room() - kVgpPixelRectHeader;
  return out_ + length_ + kVgpPixelRectHeader;
}

bool VgpScreenDataBuilder::commitPixelRect(int left, int top, int width, int height,
                                           enumVGPScreenDataType kind, bool compressed,
                                           size_t dataLength) {
  size_t room = 0;
  uint8_t* area = pixelArea(&room);
  if (!area || dataLength > room || dataLength > UINT16_MAX || count_ == UINT16_MAX) return false;
  uint8_t* entry = out_ + length_;
  putRect(entry, left, top, width, height, kind);
  entry[9] = compressed ? 1 : 0;
  vgpPut16(entry + 10, static_cast<uint16_t>(dataLength));
  // The data already stands behind the 12 header bytes, so only the length moves: 500 bytes in the
  // first entry take length_ from 3 to 515.
  length_ += kVgpPixelRectHeader + dataLength;
  ++count_;
  return true;
}

size_t VgpScreenDataBuilder::finish() {
  // No entry can be added to a buffer shorter than the header, so this test also keeps the two
  // writes below inside the buffer.
  if (count_ == 0) return 0;
  out_[0] = VGP_SCREEN_DATA;
  vgpPut16(out_ + 1, count_);
  return length_;
}

VgpInboundStatus classifyInboundType(uint8_t type) {
  switch (type) {
    // These four types each need a case in parseInbound(); one without it would come back accepted
    // with its fields unread.
    case VGP_REMOTE_CONTROL_REQUEST:
    case VGP_LATENCY:
    case VGP_ACTIVATE_TASK:
    case VGP_INPUT:
      return VgpInboundStatus::kAccepted;
    case VGP_IGNORED:
      return VgpInboundStatus::kIgnored;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x82:
    case 0x84:
    case 0x85:
      return VgpInboundStatus::kRefusedKnown;
    default:
      return VgpInboundStatus::kRefusedUnknown;
  }
}

VgpInbound parseInbound(const uint8_t* data, size_t length) {
  VgpInbound message;
  if (!data || length == 0) return message;
  message.type = data[0];
  message.status = classifyInboundType(message.type);
  if (message.status != VgpInboundStatus::kAccepted) return message;
  // A short packet keeps its type but loses kAccepted, so callers must look at status before they
  // use a field. Extra bytes at the end are tolerated.
  auto need = [&](size_t bytes) {
    if (length >= bytes) return true;
    message.status = VgpInboundStatus::kTooShort;
    return false;
  };
  switch (message.type) {
    case VGP_REMOTE_CONTROL_REQUEST:
      if (need(kVgpRemoteControlRequestMin)) message.remoteControlRequest.action = data[1];
      break;
    case VGP_LATENCY:
      if (need(kVgpLatencyMin)) {
        message.latency.first = static_cast<int32_t>(vgpGet32(data + 4));
        message.latency.second = static_cast<int32_t>(vgpGet32(data + 8));
        message.latency.third = static_cast<int32_t>(vgpGet32(data + 12));
      }
      break;
    case VGP_ACTIVATE_TASK:
      if (need(kVgpActivateTaskMin)) message.activateTask.window = vgpGet32(data + 3);
      break;
    case VGP_INPUT: {
      if (!need(kVgpInputKindMin)) break;
      VGP_InputFields& input = message.input;
      input.kind = data[3];
      // Character and key events share one 8-byte layout: the key code fills bytes 6 and 7, the
      // character only byte 7.
      if (input.kind == VGP_INPUT_CHARACTER || input.kind == VGP_INPUT_KEY) {
        if (!need(kVgpInputKeyMin)) break;
        input.keyState = vgpGet16(data + 4);
        if (input.kind == VGP_INPUT_KEY) {
          input.virtualKey = vgpGet16(data + 6);
        } else {
          input.character = data[7];
        }
      } else if (input.kind == VGP_INPUT_MOUSE) {
        if (!need(kVgpInputMouseMin)) break;
        input.mouseFlags = data[4];
        input.x = vgpGet16(data + 6);
        input.y = vgpGet16(data + 8);
      }
      break;
    }
  }
  return message;
}
