// Validity of a Windows executable image, judged from the file's bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Shorter files cannot hold the DOS header whose fields are checked.
inline constexpr size_t kMinImageSize = 64;

struct ImageCheck {
  bool valid = false;
  // The link time sits 8 bytes into the new header; a valid image cut short before it has none.
  bool hasLinkTime = false;
  uint32_t linkTime = 0;  // seconds since 1970-01-01 00:00 UTC
};

// Reads only data[0, size). The new-header offset is taken as unsigned, so no offset can point
// before the start of the file.
ImageCheck checkImage(const unsigned char* data, size_t size);
