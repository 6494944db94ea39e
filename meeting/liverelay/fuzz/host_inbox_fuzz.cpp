// The inbox under an arbitrary mix of pushes, discards and a host that turns busy and free, with
// its own thread taking from it meanwhile. Whatever the timing: only accepted messages reach the
// host, each once and in its sender's order; what waits stays bounded; and each sender's last
// kept message (the last word on control) reaches the host by the end. A sender whose messages
// were discarded sends no more, as the relay closes a flooding page.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host_inbox.h"

namespace {

constexpr size_t kSenders = 4;  // sender 0 stands for the meeting's other viewers
constexpr size_t kWaitingLimit = 8;

struct Message {
  uint32_t sequence;
  uint8_t sender;
  bool keep;
};

std::vector<uint8_t> encode(const Message& m) {
  return {static_cast<uint8_t>(m.sequence >> 24),
          static_cast<uint8_t>(m.sequence >> 16),
          static_cast<uint8_t>(m.sequence >> 8),
          static_cast<uint8_t>(m.sequence),
          m.sender,
          static_cast<uint8_t>(m.keep)};
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::atomic<bool> busy{false};
  std::mutex lock;
  std::vector<Message> delivered;
  HostInbox::Options options;
  options.waitingLimit = kWaitingLimit;
  options.hostLimit = 1;
  options.deliver = [&](const uint8_t* m, size_t n) {
    check(n == 6);
    std::lock_guard<std::mutex> guard(lock);
    delivered.push_back(
        {static_cast<uint32_t>(m[0] << 24 | m[1] << 16 | m[2] << 8 | m[3]), m[4], m[5] != 0});
  };
  options.heldByHost = [&] { return busy ? size_t{1} : size_t{0}; };

  std::vector<Message> accepted;
  std::array<size_t, kSenders> lastKept{};  // 1 + index into accepted, 0 for none
  size_t keptByOthers = 0;
  std::array<bool, kSenders> closed{};
  std::vector<bool> wasAccepted(size, false);
  {
    HostInbox inbox;
    inbox.start(std::move(options));
    for (size_t i = 0; i < size; ++i) {
      const uint8_t op = data[i] & 7;
      const uint8_t sender = static_cast<uint8_t>((data[i] >> 3) % kSenders);
      switch (op) {
        case 0:
        case 1:
        case 2: {
          if (closed[sender]) break;
          const Message m{static_cast<uint32_t>(i), sender, op == 2};
          if (inbox.push(encode(m), m.keep, sender)) {
            accepted.push_back(m);
            wasAccepted[i] = true;
            if (m.keep) lastKept[sender] = accepted.size();
            if (m.keep && sender == 0) ++keptByOthers;
          } else {
            check(!m.keep);
          }
          break;
        }
        case 3:
          (void)inbox.discard(sender);
          closed[sender] = sender != 0;  // the other viewers are never closed
          break;
        case 4:
          busy = !busy;
          break;
        case 5:
          std::this_thread::yield();
          break;
        default:
          break;
      }
      // Input is bounded by the limit; a page's kept requests by one more than its input
      // waiting; the other viewers' are never dropped.
      check(inbox.waiting() <= 2 * kWaitingLimit + kSenders + keptByOthers);
    }
    inbox.stop();
  }

  // Each delivered message was accepted, once, in its sender's order.
  std::array<int64_t, kSenders> lastSequence;
  lastSequence.fill(-1);
  std::vector<bool> seen(size, false);
  for (const Message& m : delivered) {
    check(m.sender < kSenders && m.sequence < size && wasAccepted[m.sequence] && !seen[m.sequence]);
    seen[m.sequence] = true;
    check(static_cast<int64_t>(m.sequence) > lastSequence[m.sender]);
    lastSequence[m.sender] = m.sequence;
  }
  for (const Message& m : accepted) {
    // The other viewers' control requests all arrive; a page's last one does.
    if (m.keep && m.sender == 0) check(seen[m.sequence]);
  }
  for (size_t s = 0; s < kSenders; ++s) {
    if (lastKept[s] > 0) check(seen[accepted[lastKept[s] - 1].sequence]);
  }
  return 0;
}
