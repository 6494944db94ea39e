/*
 * Keeps bytes_ equal to the summed sizes of what queue_ holds, so push tests the bound without
 * walking the queue.
 */
#include "viewer_backlog.h"

bool ViewerBacklog::push(SharedRelayMessage message) {
  if (waiting_ || !message) return !waiting_;
  // With a limit of 100 and 90 bytes queued, 10 more fit, while 11 empty the queue.
  if (bytes_ + message->size() > limit_) {
    queue_.clear();
    bytes_ = 0;
    waiting_ = true;
    ++drops_;
    return false;
  }
  bytes_ += message->size();
  queue_.push_back(std::move(message));
  return true;
}

void ViewerBacklog::resync(std::vector<SharedRelayMessage> picture) {
  queue_.clear();
  bytes_ = 0;
  for (SharedRelayMessage& message : picture) {
    if (!message) continue;
    bytes_ += message->size();
    queue_.push_back(std::move(message));
  }
  waiting_ = false;
}

SharedRelayMessage ViewerBacklog::pop() {
  if (queue_.empty()) return nullptr;
  SharedRelayMessage message = std::move(queue_.front());
  queue_.pop_front();
  bytes_ -= message->size();
  return message;
}
