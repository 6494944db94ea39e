#include "host_inbox.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

// How often a host that holds its limit is asked again; a key takes it several milliseconds.
constexpr auto kHostPollInterval = std::chrono::milliseconds(2);

}  // namespace

void HostInbox::start(Options options) {
  if (thread_.joinable()) return;
  options_ = std::move(options);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

bool HostInbox::push(std::vector<uint8_t> message, bool keep, uint64_t sender) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_ || !thread_.joinable()) return false;
  if (!keep) {
    if (droppable_ >= options_.waitingLimit) return false;
    ++droppable_;
  } else if (sender != 0) {
    // A page's requests that follow one another say only where it ended: its latest stands for
    // the one still waiting, which keeps a page that takes and gives back at the rate from
    // piling them up while the host is busy.
    const auto last = std::find_if(queue_.rbegin(), queue_.rend(),
                                   [sender](const Entry& e) { return e.sender == sender; });
    if (last != queue_.rend() && last->keep) queue_.erase(std::next(last).base());
  }
  queue_.push_back({std::move(message), keep, sender});
  changed_.notify_all();
  return true;
}

size_t HostInbox::discard(uint64_t sender) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto dropped = [sender](const Entry& e) { return !e.keep && e.sender == sender; };
  const size_t count = static_cast<size_t>(std::count_if(queue_.begin(), queue_.end(), dropped));
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), dropped), queue_.end());
  droppable_ -= count;
  return count;
}

void HostInbox::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(lock_);
  queue_.clear();
  droppable_ = 0;
}

size_t HostInbox::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size();
}

void HostInbox::waitForHost(std::unique_lock<std::mutex>& guard) {
  if (!options_.heldByHost) return;
  while (!stopping_ && options_.heldByHost() >= options_.hostLimit) {
    changed_.wait_for(guard, kHostPollInterval);
  }
}

void HostInbox::run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    waitForHost(guard);
    if (stopping_) break;
    // The lock was released while the host was busy: discard() may have emptied the queue.
    if (queue_.empty()) continue;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    if (!entry.keep) --droppable_;
    guard.unlock();
    if (options_.deliver) options_.deliver(entry.message.data(), entry.message.size());
    guard.lock();
  }
  // Ending: who holds control must still reach the host; input no longer matters.
  while (!queue_.empty()) {
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    if (!entry.keep) continue;
    guard.unlock();
    if (options_.deliver) options_.deliver(entry.message.data(), entry.message.size());
    guard.lock();
  }
  droppable_ = 0;
}
