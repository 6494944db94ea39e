/*
 * Walks length-prefixed records in memory, appends new ones, and loads a whole recording from
 * disk. The reader hands out pointers into the caller's buffer and moves its offset only past
 * whole records, so a cut record leaves the offset at its start.
 */
#include "vgp_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

VgpStreamStatus VgpStreamReader::next(VgpStreamRecord* record) {
  // Remembered because the offset stays put on truncation.
  if (truncated_) return VgpStreamStatus::kTruncated;
  if (offset_ == size_) return VgpStreamStatus::kEnd;
  const size_t left = size_ - offset_;
  if (left < kVgpStreamLengthBytes) {
    truncated_ = true;
    return VgpStreamStatus::kTruncated;
  }
  const size_t length = vgpGet32(data_ + offset_);
  // Subtracting from `left`, already known to hold the prefix, avoids the overflow that adding to
  // `length` could cause. With 10 bytes left, a length of 6 fits and 7 is truncated.
  if (length > left - kVgpStreamLengthBytes) {
    truncated_ = true;
    return VgpStreamStatus::kTruncated;
  }
  record->data = data_ + offset_ + kVgpStreamLengthBytes;
  record->length = length;
  record->offset = offset_;
  offset_ += kVgpStreamLengthBytes + length;
  // The offset has already moved on, so the caller can carry on after an oversized record.
  return length > kVgpStreamMaxMessage ? VgpStreamStatus::kOversized : VgpStreamStatus::kMessage;
}

bool appendVgpStreamRecord(std::vector<uint8_t>* stream, const uint8_t* message, size_t length) {
  if (length > UINT32_MAX) return false;
  uint8_t prefix[kVgpStreamLengthBytes];
  vgpPut32(prefix, static_cast<uint32_t>(length));
  stream->insert(stream->end(), prefix, prefix + sizeof(prefix));
  if (length) stream->insert(stream->end(), message, message + length);
  return true;
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool readVgpStreamFile(const char* path, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t chunk[1 << 16];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof(chunk), file.get());
    // `out` never exceeds the limit, so the subtraction cannot wrap.
    if (n > kVgpStreamMaxFile - out->size()) {
      *error = std::string(path) + " is larger than a recording can be";
      out->clear();
      return false;
    }
    out->insert(out->end(), chunk, chunk + n);
    if (n < sizeof(chunk)) break;
  }
  // A short read means end of file or an error; only this test tells them apart.
  if (std::ferror(file.get())) {
    *error = std::string("cannot read ") + path;
    out->clear();
    return false;
  }
  return true;
}
