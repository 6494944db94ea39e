#include "image_check.h"

namespace {

// Offsets in the DOS header.
constexpr size_t kRelocationTableOffset = 24;
constexpr size_t kNewHeaderOffset = 60;
// The relocation table of a new-style image lies past the 64-byte DOS header.
constexpr uint16_t kMinRelocationTableOffset = 64;
// Offset of the time stamp within the new header ("PE\0\0", machine, section count, time stamp).
constexpr uint64_t kTimeStampOffset = 8;

uint16_t readU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t readU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

ImageCheck checkImage(const unsigned char* data, size_t size) {
  ImageCheck result;
  if (data == nullptr || size < kMinImageSize) return result;
  if (data[0] != 'M' || data[1] != 'Z') return result;
  if (readU16(data + kRelocationTableOffset) < kMinRelocationTableOffset) return result;
  const uint64_t header = readU32(data + kNewHeaderOffset);
  if (header + 4 > size) return result;
  const unsigned char* pe = data + header;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return result;
  result.valid = true;
  if (header + kTimeStampOffset + 4 <= size) {
    result.hasLinkTime = true;
    result.linkTime = readU32(pe + kTimeStampOffset);
  }
  return result;
}
