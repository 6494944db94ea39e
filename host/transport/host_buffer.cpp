/*
 * Hands out fixed-size message buffers from two free lists and, while one is lent to the client,
 * names it by a token instead of its address. A buffer goes from free to fetched, queued and lent,
 * then back to the tail of its list; table_ finds it again by area or by handle. The pool's own
 * state has no lock here, so callers must serialize, as OutboundQueue does. The orphan list is
 * shared by all pools and has its own mutex.
 */
#include "host_buffer.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int32_t kIndexBits = 8;
static_assert(kLargeBufferCount + kSmallBufferCount < (1 << kIndexBits));

// A process-wide serial makes each lending's handle differ from the last one of the same buffer
// and from those of earlier pools.
std::atomic<uint32_t> sLendSerial{0};

HBuffer* allocateBuffer(uint8_t kind, int areaSize, uint8_t index) {
  void* block = ::operator new(sizeof(HBuffer) + static_cast<size_t>(areaSize), std::nothrow);
  if (!block) return nullptr;
  return new (block) HBuffer{kind, 0, index, HBuffer::State::kFree, 0};
}

void freeBuffer(HBuffer* buffer) {
  ::operator delete(buffer);
}

// Buffers still lent to the client when their pool went away.
std::mutex sOrphanLock;
std::vector<HBuffer*> sOrphans;

}  // namespace

HostBuffer::HostBuffer() {
  for (int i = 0; i < kLargeBufferCount + kSmallBufferCount; ++i) {
    bool large = i < kLargeBufferCount;
    // The index is count_, not i, so it still matches the table position after a failed
    // allocation.
    HBuffer* buffer = allocateBuffer(large ? 1 : 0, large ? kLargeBufferSize : kSmallBufferSize,
                                     static_cast<uint8_t>(count_));
    if (!buffer) continue;  // that list holds fewer buffers
    table_[count_++] = buffer;
    (large ? freeLarge_ : freeSmall_).push_back(buffer);
  }
}

HostBuffer::~HostBuffer() {
  std::lock_guard<std::mutex> lock(sOrphanLock);
  for (int i = 0; i < count_; ++i) {
    if (table_[i]->state == HBuffer::State::kLent) {
      // The token stays set, since releaseOrphan finds the buffer by it.
      sOrphans.push_back(table_[i]);
    } else {
      freeBuffer(table_[i]);
    }
  }
}

uint8_t* HostBuffer::fetchBuffer(int requestedSize, int* capacity, bool urgent) {
  HBuffer* buffer = nullptr;
  if (requestedSize <= kSmallBufferSize) {
    bool allowed = urgent || (allocationPermitted_ && freeSmallCount() >= kSmallFreeForNonUrgent);
    if (allowed && !freeSmall_.empty()) {
      buffer = freeSmall_.front();
      freeSmall_.pop_front();
    }
  } else if ((urgent || allocationPermitted_) && !freeLarge_.empty()) {
    // A request above 32756 also lands here and gets just 32756 bytes, so the caller has to check
    // capacity.
    buffer = freeLarge_.front();
    freeLarge_.pop_front();
  }
  if (!buffer) {
    if (capacity) *capacity = 0;
    return nullptr;
  }
  buffer->state = HBuffer::State::kFetched;
  buffer->length = 0;
  if (capacity) *capacity = buffer->kind ? kLargeBufferSize : kSmallBufferSize;
  return buffer->area();
}

HBuffer* HostBuffer::bufferOf(const uint8_t* area) const {
  // Compares addresses without reading through area, so a foreign pointer simply yields null.
  for (int i = 0; i < count_; ++i) {
    if (table_[i]->area() == area) return table_[i];
  }
  return nullptr;
}

void HostBuffer::returnToFreeList(HBuffer* buffer) {
  buffer->state = HBuffer::State::kFree;
  buffer->token = 0;
  (buffer->kind ? freeLarge_ : freeSmall_).push_back(buffer);
}

void HostBuffer::releaseBuffer(uint8_t** area) {
  if (!area || !*area) return;
  HBuffer* buffer = bufferOf(*area);
  // A lent buffer stays off the free list because the client may still read it, and a free one
  // must not be listed twice.
  if (buffer &&
      (buffer->state == HBuffer::State::kFetched || buffer->state == HBuffer::State::kQueued)) {
    returnToFreeList(buffer);
  }
  *area = nullptr;
}

int32_t HostBuffer::lend(HBuffer* buffer) {
  // Serials run from 1 to 0x7FFFFF, so the shifted value stays below 2^31 and the handle positive.
  // Serial 3 on index 4 gives 3 * 256 + 5 = 773.
  uint32_t serial = (sLendSerial.fetch_add(1) % 0x7FFFFFu) + 1;
  buffer->state = HBuffer::State::kLent;
  buffer->token = static_cast<int32_t>(serial << kIndexBits | (buffer->index + 1u));
  return buffer->token;
}

HBuffer* HostBuffer::fromHandle(int32_t handle) const {
  if (handle <= 0) return nullptr;
  int index = (handle & ((1 << kIndexBits) - 1)) - 1;
  if (index < 0 || index >= count_) return nullptr;
  HBuffer* buffer = table_[index];
  // Comparing the whole token rejects a handle from an earlier lending of the same buffer, whose
  // index still matches.
  return buffer->state == HBuffer::State::kLent && buffer->token == handle ? buffer : nullptr;
}

bool HostBuffer::giveBack(int32_t handle) {
  HBuffer* buffer = fromHandle(handle);
  if (!buffer) return false;
  returnToFreeList(buffer);
  return true;
}

bool HostBuffer::releaseOrphan(int32_t handle) {
  if (handle <= 0) return false;
  std::lock_guard<std::mutex> lock(sOrphanLock);
  for (size_t i = 0; i < sOrphans.size(); ++i) {
    if (sOrphans[i]->token == handle) {
      freeBuffer(sOrphans[i]);
      sOrphans.erase(sOrphans.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}
