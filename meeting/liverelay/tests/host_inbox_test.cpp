// The way from viewers to the host: bounded while the host is busy, in order, control kept.
#include "host_inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct FakeHost {
  std::atomic<bool> busy{true};
  std::mutex lock;
  std::vector<Bytes> got;

  HostInbox::Options options(size_t waitingLimit, size_t hostLimit) {
    HostInbox::Options o;
    o.waitingLimit = waitingLimit;
    o.hostLimit = hostLimit;
    o.deliver = [this](const uint8_t* m, size_t n) {
      std::lock_guard<std::mutex> guard(lock);
      got.emplace_back(m, m + n);
    };
    o.heldByHost = [this, hostLimit] { return busy ? hostLimit : size_t{0}; };
    return o;
  }
  std::vector<Bytes> received() {
    std::lock_guard<std::mutex> guard(lock);
    return got;
  }
  bool waitFor(size_t n) {
    for (int i = 0; i < 1000 && received().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return received().size() >= n;
  }
};

TEST(HostInboxTest, ABusyHostMakesTheExcessDropAtOnceAndControlIsKept) {
  FakeHost host;
  HostInbox inbox;
  inbox.start(host.options(3, 2));
  // The host holds its limit: nothing is handed over, three wait, the rest are dropped.
  std::vector<bool> taken;
  for (uint8_t i = 1; i <= 5; ++i) taken.push_back(inbox.push({i}, false));
  EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_TRUE(inbox.push({0x42, 1}, true));  // a control request always gets in
  EXPECT_FALSE(inbox.push({6}, false));
  EXPECT_EQ(inbox.waiting(), 4u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(host.received().empty());

  // The host catches up: everything that waited arrives, in order.
  host.busy = false;
  ASSERT_TRUE(host.waitFor(4));
  EXPECT_EQ(host.received(), (std::vector<Bytes>{{1}, {2}, {3}, {0x42, 1}}));
  EXPECT_TRUE(inbox.push({7}, false));
  ASSERT_TRUE(host.waitFor(5));

  // A sender found flooding: what it has waiting goes; the others' messages and control stay.
  host.busy = true;
  EXPECT_TRUE(inbox.push({10}, false, 5));
  EXPECT_TRUE(inbox.push({11}, false, 6));
  EXPECT_TRUE(inbox.push({0x42, 1}, true, 5));
  EXPECT_TRUE(inbox.push({12}, false, 5));
  EXPECT_EQ(inbox.discard(5), 2u);
  EXPECT_EQ(inbox.waiting(), 2u);
  EXPECT_TRUE(inbox.push({13}, false, 6));  // room again
  EXPECT_TRUE(inbox.push({14}, false, 6));
  EXPECT_FALSE(inbox.push({15}, false, 6));

  // Ending while the host is busy: control requests still arrive, input is dropped.
  EXPECT_TRUE(inbox.push({0x42, 0}, true));
  inbox.stop();
  EXPECT_EQ(host.received(),
            (std::vector<Bytes>{{1}, {2}, {3}, {0x42, 1}, {7}, {0x42, 1}, {0x42, 0}}));
  EXPECT_FALSE(inbox.push({9}, true));
}

// The inbox's thread waits for the host with the lock released; a flooding page closed meanwhile
// takes back everything that waited, and the thread must find the queue empty, not take from it.
TEST(HostInboxTest, ASenderDiscardedWhileTheHostIsBusyLeavesNothingToDeliver) {
  FakeHost host;
  HostInbox inbox;
  inbox.start(host.options(8, 2));
  for (int round = 0; round < 5; ++round) {
    host.busy = true;
    ASSERT_TRUE(inbox.push({1, 2, 3, 4, 5, 6, 7}, false, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the thread is waiting now
    EXPECT_EQ(inbox.discard(5), 1u);
    host.busy = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(inbox.push({uint8_t(round)}, false, 6));
    ASSERT_TRUE(host.waitFor(size_t(round) + 1));
  }
  inbox.stop();
  EXPECT_EQ(host.received(), (std::vector<Bytes>{{0}, {1}, {2}, {3}, {4}}));
  EXPECT_EQ(inbox.waiting(), 0u);
}

// A page in control that gives control back and takes it again as fast as the rate lets it, with
// the host busy: only its latest request waits, so what waits stays bounded. Its input in between
// keeps its place, and so do the requests of the meeting's other viewers (sender 0).
TEST(HostInboxTest, APagesControlRequestsWaitingInARowComeDownToTheLatest) {
  const Bytes take{0x42, 0}, giveBack{0x42, 1}, key{0x88, 0, 0, 0, 0, 0, 0, 'k'};
  FakeHost host;
  HostInbox inbox;
  inbox.start(host.options(64, 2));
  for (int i = 0; i < 30000; ++i) ASSERT_TRUE(inbox.push(i % 2 ? take : giveBack, true, 5));
  EXPECT_EQ(inbox.waiting(), 1u);
  EXPECT_TRUE(inbox.push(key, false, 5));
  EXPECT_TRUE(inbox.push(giveBack, true, 7));
  EXPECT_TRUE(inbox.push(giveBack, true, 5));  // input came between: both requests stay
  EXPECT_TRUE(inbox.push(take, true, 5));
  EXPECT_TRUE(inbox.push(take, true, 0));
  EXPECT_TRUE(inbox.push(giveBack, true, 0));
  EXPECT_EQ(inbox.waiting(), 6u);

  host.busy = false;
  ASSERT_TRUE(host.waitFor(6));
  EXPECT_EQ(host.received(), (std::vector<Bytes>{take, key, giveBack, take, take, giveBack}));
  EXPECT_EQ(inbox.waiting(), 0u);
}

}  // namespace
