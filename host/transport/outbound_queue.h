// The engine's outbound path: the send-buffer pool and the queue of finished messages that
// GetPacket hands to the client. Producers fetch a buffer, build a message in place and send it;
// the client's thread pulls the queue, lends the buffer and gives it back with FreePacket.
// Any thread may call; every operation takes the engine's one lock (sCriticalSection). A message
// queued from another thread than the application thread wakes GetPacket with a WM_NULL posted to
// the hidden window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>

#include "host_buffer.h"

class OutboundQueue {
 public:
  // window: the hidden window GetPacket waits on (its thread is the application thread);
  // urgentOnly: the packet interface's flag, written by GetPacket from its wait argument: while
  // it is set only urgent producers get buffers (null: never).
  OutboundQueue(HWND window, const bool* urgentOnly);
  ~OutboundQueue();
  OutboundQueue(const OutboundQueue&) = delete;
  OutboundQueue& operator=(const OutboundQueue&) = delete;

  // A free buffer of at least requestedSize bytes, or null; capacity gets its size (0 when
  // none). While only urgent messages may go out, a non-urgent request gets nothing.
  uint8_t* fetchVGPSendBuffer(int requestedSize, int* capacity, bool urgent);
  // Queues the message built in *area; a length of 0 or less (or beyond the buffer) gives the
  // buffer back instead. *area becomes null when the buffer is not one of this pool.
  void sendVGP(uint8_t** area, int length);
  // The next queued message for the client: its length (handle and data written), or 0.
  int nextPacket(int* handle, char** data);
  void freePacket(int handle);
  // Drops every queued message.
  void flush();

  bool isEmpty() const { return queue_.empty(); }
  int queuedCount() const { return static_cast<int>(queue_.size()); }
  bool isAllocationPermitted() const { return pool_.isAllocationPermitted(); }
  const HostBuffer& pool() const { return pool_; }

 private:
  HWND window_;
  DWORD appThread_;
  bool wakePosted_ = false;  // a wake-up for GetPacket is on its way
  const bool* urgentOnly_;
  HostBuffer pool_;
  std::deque<HBuffer*> queue_;
};
