/*
 * One mutex covers both the deque and the open flag, so a push either gets in before close takes
 * the remainder or is refused.
 */
#include "request_queue.h"

namespace remoteinput {

bool RequestQueue::open() {
  std::lock_guard lock(mutex_);
  if (!wake_) wake_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!wake_) return false;
  requests_.clear();
  open_ = true;
  return true;
}

bool RequestQueue::push(const Request& request) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    requests_.push_back(request);
  }
  // The event resets itself and does not count: several pushes may leave one signal, so the
  // consumer must pop until the queue is empty.
  SetEvent(wake_.get());
  return true;
}

std::optional<Request> RequestQueue::pop() {
  std::lock_guard lock(mutex_);
  if (!open_ || requests_.empty()) return std::nullopt;
  Request request = requests_.front();
  requests_.pop_front();
  return request;
}

std::deque<Request> RequestQueue::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  return std::exchange(requests_, {});
}

bool RequestQueue::isOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace remoteinput
