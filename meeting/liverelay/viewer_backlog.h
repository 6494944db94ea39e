// The messages one viewer has yet to receive, bounded in bytes. A viewer that falls so far
// behind that its messages would pass the bound gets none of them: they are dropped, and the
// viewer waits for a fresh picture of the present instead (a few hundred kilobytes, however long
// it stalled), which the relay hands it once it reads again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "session_mirror.h"

class ViewerBacklog {
 public:
  explicit ViewerBacklog(size_t limitBytes) : limit_(limitBytes) {}

  // Queues a live message. False when it would pass the bound: the queue is emptied and live
  // messages are not taken until resync().
  bool push(SharedRelayMessage message);
  // Replaces whatever is queued with a fresh picture and takes live messages again.
  void resync(std::vector<SharedRelayMessage> picture);

  bool waitingForPicture() const { return waiting_; }
  bool empty() const { return queue_.empty(); }
  // The next message to send, or null.
  SharedRelayMessage pop();

  size_t bytes() const { return bytes_; }
  size_t size() const { return queue_.size(); }
  uint64_t drops() const { return drops_; }

 private:
  size_t limit_;
  std::deque<SharedRelayMessage> queue_;
  size_t bytes_ = 0;
  bool waiting_ = true;  // a new viewer starts with a picture
  uint64_t drops_ = 0;
};
