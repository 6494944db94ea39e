// The pool of send buffers. Every outbound message is built in place in a buffer of this pool;
// when the client falls behind, non-urgent producers find no buffer and try again later, while
// urgent messages still get one of the reserved buffers.
#pragma once

#include <cstdint>
#include <deque>

inline constexpr int kSmallBufferSize = 1536;
inline constexpr int kLargeBufferSize = 32756;
inline constexpr int kLargeBufferCount = 20;
inline constexpr int kSmallBufferCount = 30;
// A non-urgent small request needs this many free small buffers: the last 24 stay for urgent ones.
inline constexpr int kSmallFreeForNonUrgent = 25;

// One send buffer: header and message area in one heap block.
struct HBuffer {
  enum class State : uint8_t { kFree, kFetched, kQueued, kLent };
  uint8_t kind;    // 1 large, 0 small
  int32_t length;  // of the queued message
  // Bookkeeping that keeps handles from outside honest.
  uint8_t index;  // position in the pool's table
  State state;
  int32_t token;  // packet handle while lent, else 0
  uint8_t* area() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class HostBuffer {
 public:
  HostBuffer();
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  // Frees every buffer but those lent to the client, which become orphans that a late
  // releaseOrphan frees (the client may still be reading them).
  ~HostBuffer();

  // Message area of a free buffer, or null. capacity gets 1536 or 32756, 0 on failure.
  uint8_t* fetchBuffer(int requestedSize, int* capacity, bool urgent);
  // Gives a fetched or queued buffer back to its free list; *area becomes null.
  void releaseBuffer(uint8_t** area);
  void permitAllocation(bool permitted) { allocationPermitted_ = permitted; }
  bool isAllocationPermitted() const { return allocationPermitted_; }

  // The buffer behind a message area handed out by this pool, or null.
  HBuffer* bufferOf(const uint8_t* area) const;
  // Marks a queued buffer as lent to the client and returns its packet handle: a positive
  // 32-bit token, never the buffer's address.
  int32_t lend(HBuffer* buffer);
  // Takes a packet handle back. False, and nothing changes, for 0, an unknown handle or one
  // already given back.
  bool giveBack(int32_t handle);
  // Frees an orphaned buffer of an earlier pool; false when the handle is not one.
  static bool releaseOrphan(int32_t handle);

  int freeSmallCount() const { return static_cast<int>(freeSmall_.size()); }
  int freeLargeCount() const { return static_cast<int>(freeLarge_.size()); }
  int bufferCount() const { return count_; }

 private:
  static constexpr int kMaxBuffers = kLargeBufferCount + kSmallBufferCount;
  HBuffer* fromHandle(int32_t handle) const;
  void returnToFreeList(HBuffer* buffer);

  std::deque<HBuffer*> freeLarge_;
  std::deque<HBuffer*> freeSmall_;
  bool allocationPermitted_ = true;
  HBuffer* table_[kMaxBuffers] = {};
  int count_ = 0;
};
