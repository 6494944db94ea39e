// Recorded VGP streams: every message a viewer received, each as a 4-byte big-endian length
// followed by the message's bytes, back to back. Any viewer can replay such a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vgp_messages.h"

inline constexpr size_t kVgpStreamLengthBytes = 4;
// No message a host sends is longer; a longer record is reported and skipped.
inline constexpr size_t kVgpStreamMaxMessage = kVgpLargeBufferSize;
// A recording of a long session stays far below this; a larger file is refused unread.
inline constexpr size_t kVgpStreamMaxFile = size_t{1} << 30;

enum class VgpStreamStatus {
  kMessage,    // the record holds one message
  kOversized,  // the record is longer than any message; it is skipped, the next one follows
  kEnd,        // the stream ended after a whole record
  kTruncated,  // the stream ends inside a length or a message; nothing more is read
};

struct VgpStreamRecord {
  const uint8_t* data = nullptr;
  size_t length = 0;
  size_t offset = 0;  // of the record's length field in the stream
};

// Reads records from a stream held in memory; the caller keeps the bytes alive.
class VgpStreamReader {
 public:
  VgpStreamReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next record. After kEnd or kTruncated every further call says the same.
  [[nodiscard]] VgpStreamStatus next(VgpStreamRecord* record);
  size_t offset() const { return offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool truncated_ = false;
};

// Appends one record; a message longer than 32 bits can count is not representable and is refused.
bool appendVgpStreamRecord(std::vector<uint8_t>* stream, const uint8_t* message, size_t length);

// Reads a whole stream file (at most kVgpStreamMaxFile bytes). False with a reason in *error when
// the file cannot be opened or read or is too large.
bool readVgpStreamFile(const char* path, std::vector<uint8_t>* out, std::string* error);
