// Viewers' messages on their way to the host, handed over one at a time on a thread of their own:
// a host that is slow to take them (its lock is busy, each key is injected in turn) never holds
// up the relay's network thread, which reads every page's messages as they arrive and so counts
// their rate where they come in.
//
// What waits is bounded twice: at most `hostLimit` messages handed to the host and not yet
// released by it, and at most `waitingLimit` more waiting here. A message that finds the queue
// full is dropped at once, and when a sender turns out to flood, what it still has waiting here
// is dropped too (discard): a flood cannot keep the host busy after it ended. Control requests
// are never dropped (they change who may send input) and neither are the meeting's other
// viewers' messages (sender 0); both are few. A page's control request replaces the one it has
// waiting when nothing of that page came between: only where the page ended matters, so a page
// that keeps taking and giving back control leaves one request waiting, not thousands.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class HostInbox {
 public:
  // A person types ahead of a busy application by a few dozen keys at most; the host injects no
  // faster than the application takes them, which under Wine while the screen is shared can be
  // 20 keys a second, so it holds only a few.
  static constexpr size_t kWaitingLimit = 64;
  static constexpr size_t kHostLimit = 4;

  struct Options {
    size_t waitingLimit = kWaitingLimit;
    size_t hostLimit = kHostLimit;
    // Hands one message to the host, on the inbox's thread.
    std::function<void(const uint8_t* message, size_t length)> deliver;
    // Messages the host holds and has not released yet; none known when empty.
    std::function<size_t()> heldByHost;
  };

  HostInbox() = default;
  ~HostInbox() { stop(); }
  HostInbox(const HostInbox&) = delete;
  HostInbox& operator=(const HostInbox&) = delete;

  void start(Options options);
  // Queues a message from `sender`; false when the queue is full and it was dropped. `keep`:
  // never dropped, but one from a sender other than 0 replaces that sender's waiting kept
  // message when it is the sender's last one waiting.
  bool push(std::vector<uint8_t> message, bool keep, uint64_t sender = 0);
  // Drops what `sender` has waiting, but what is kept; returns how many.
  size_t discard(uint64_t sender);
  // Delivers the messages that are kept and still waiting, drops the rest, ends the thread.
  void stop();

  size_t waiting() const;

 private:
  struct Entry {
    std::vector<uint8_t> message;
    bool keep;
    uint64_t sender;
  };
  void run();
  void waitForHost(std::unique_lock<std::mutex>& guard);

  Options options_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  size_t droppable_ = 0;  // entries of the queue that are not kept
  bool stopping_ = false;
};
