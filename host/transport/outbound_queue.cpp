#include "outbound_queue.h"

#include "../entry/critical_section_lock.h"

OutboundQueue::OutboundQueue(HWND window, const bool* urgentOnly)
    : window_(window),
      appThread_(window ? GetWindowThreadProcessId(window, nullptr) : 0),
      urgentOnly_(urgentOnly) {}

OutboundQueue::~OutboundQueue() {
  flush();
}

uint8_t* OutboundQueue::fetchVGPSendBuffer(int requestedSize, int* capacity, bool urgent) {
  CoordinatorLock lock;
  uint8_t* area = nullptr;
  int granted = 0;
  if (urgent || !urgentOnly_ || !*urgentOnly_)
    area = pool_.fetchBuffer(requestedSize, &granted, urgent);
  if (capacity) *capacity = area ? granted : 0;
  return area;
}

void OutboundQueue::sendVGP(uint8_t** area, int length) {
  CoordinatorLock lock;
  if (!area || !*area) return;
  HBuffer* buffer = pool_.bufferOf(*area);
  if (!buffer || buffer->state != HBuffer::State::kFetched) {
    *area = nullptr;  // not a buffer we handed out: nothing to queue
    return;
  }
  int capacity = buffer->kind ? kLargeBufferSize : kSmallBufferSize;
  if (length <= 0 || length > capacity) {
    pool_.releaseBuffer(area);
    return;
  }
  buffer->length = length;
  buffer->state = HBuffer::State::kQueued;
  queue_.push_back(buffer);
  // GetPacket may be blocked waiting for a window message: a packet queued from another thread
  // (ExternalRequest's status, the input thread) wakes it, or it would wait for some unrelated
  // message. One wake-up at a time is enough: GetPacket takes every queued packet in turn.
  if (!wakePosted_ && window_ && GetCurrentThreadId() != appThread_) {
    wakePosted_ = PostMessageA(window_, WM_NULL, 0, 0) != FALSE;
  }
}

int OutboundQueue::nextPacket(int* handle, char** data) {
  CoordinatorLock lock;
  wakePosted_ = false;
  if (queue_.empty()) {
    pool_.permitAllocation(true);
    if (data) *data = nullptr;
    return 0;
  }
  HBuffer* buffer = queue_.front();
  queue_.pop_front();
  pool_.permitAllocation(queue_.empty());
  if (data) *data = reinterpret_cast<char*>(buffer->area());
  int32_t token = pool_.lend(buffer);
  if (handle) *handle = token;
  return buffer->length;
}

void OutboundQueue::freePacket(int handle) {
  CoordinatorLock lock;
  if (handle == 0) return;
  if (!pool_.giveBack(handle)) HostBuffer::releaseOrphan(handle);
}

void OutboundQueue::flush() {
  CoordinatorLock lock;
  for (HBuffer* buffer : queue_) {
    uint8_t* area = buffer->area();
    pool_.releaseBuffer(&area);
  }
  queue_.clear();
}
