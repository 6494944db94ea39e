/*
 * Exercises the pool directly, without the queue or its lock: which requests are granted, from
 * which list, in what order buffers come back, and how handles behave during and after the pool's
 * life. Each test builds its own pool, and the counts assume that all 50 allocations succeeded.
 * The handle tests set kQueued by hand, a step that sendVGP takes in the queue.
 */
#include "host_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

TEST(HostBufferTest, SmallBuffersKeepTwentyFourForUrgentMessages) {
  HostBuffer pool;
  ASSERT_EQ(pool.freeSmallCount(), 30);
  ASSERT_EQ(pool.freeLargeCount(), 20);
  int capacity = -1;
  std::vector<uint8_t*> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(pool.fetchBuffer(100, &capacity, false));
  EXPECT_EQ(pool.freeSmallCount(), 25);
  taken.push_back(pool.fetchBuffer(100, &capacity, false));  // 25 free: still allowed
  ASSERT_NE(taken.back(), nullptr);
  EXPECT_EQ(pool.freeSmallCount(), 24);
  // 24 free is below the threshold of 25, so the request fails although buffers remain.
  EXPECT_EQ(pool.fetchBuffer(100, &capacity, false), nullptr);
  EXPECT_EQ(capacity, 0);
  EXPECT_NE(pool.fetchBuffer(100, &capacity, true), nullptr);
  EXPECT_EQ(capacity, kSmallBufferSize);
}

TEST(HostBufferTest, SizeDecidesTheKind) {
  HostBuffer pool;
  // Covers both sides of the 1536 limit; 40000 exceeds even a large buffer and still gets one,
  // which only the capacity reveals.
  struct Case {
    int size;
    int capacity;
  } cases[] = {{1, 1536}, {1536, 1536}, {1537, 32756}, {32756, 32756}, {40000, 32756}};
  for (const Case& c : cases) {
    int capacity = 0;
    uint8_t* area = pool.fetchBuffer(c.size, &capacity, true);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(capacity, c.capacity) << c.size;
    pool.releaseBuffer(&area);
    EXPECT_EQ(area, nullptr);
  }
}

TEST(HostBufferTest, PermissionGatesNonUrgentRequestsOnly) {
  HostBuffer pool;
  pool.permitAllocation(false);
  int capacity = 0;
  EXPECT_EQ(pool.fetchBuffer(5000, &capacity, false), nullptr);
  // All 30 small buffers are free, so this refusal comes from the permission and not from the
  // reserve.
  EXPECT_EQ(pool.fetchBuffer(10, &capacity, false), nullptr);
  EXPECT_NE(pool.fetchBuffer(5000, &capacity, true), nullptr);
  EXPECT_NE(pool.fetchBuffer(10, &capacity, true), nullptr);
  pool.permitAllocation(true);
  EXPECT_NE(pool.fetchBuffer(5000, &capacity, false), nullptr);
}

TEST(HostBufferTest, FreeListsAreFirstInFirstOut) {
  HostBuffer pool;
  std::vector<uint8_t*> all;
  int capacity = 0;
  while (uint8_t* area = pool.fetchBuffer(10, &capacity, true)) all.push_back(area);
  ASSERT_EQ(all.size(), 30u);
  // The pointers are saved first because releaseBuffer nulls the entries in all. The list is
  // drained, so 7 and then 3 are its sole contents.
  uint8_t* first = all[7];
  uint8_t* second = all[3];
  pool.releaseBuffer(&all[7]);
  pool.releaseBuffer(&all[3]);
  EXPECT_EQ(pool.fetchBuffer(10, &capacity, true), first);
  EXPECT_EQ(pool.fetchBuffer(10, &capacity, true), second);
}

TEST(HostBufferTest, HandlesAreCheckedTokens) {
  HostBuffer pool;
  int capacity = 0;
  std::set<int32_t> seen;
  for (int round = 0; round < 3; ++round) {
    uint8_t* area = pool.fetchBuffer(10, &capacity, true);
    HBuffer* buffer = pool.bufferOf(area);
    ASSERT_NE(buffer, nullptr);
    buffer->state = HBuffer::State::kQueued;
    int32_t handle = pool.lend(buffer);
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(seen.insert(handle).second) << "a handle came back twice";
    // handle + 256 names the same buffer with the next serial; the last two decode to positions
    // past the table. For the first small buffer, index 20, the low byte 21 ^ 0x7F is 106, thus
    // index 105 of 50.
    for (int32_t bad : {0, -1, handle + (1 << 8), handle ^ 0x7F, INT32_MAX}) {
      EXPECT_FALSE(pool.giveBack(bad)) << bad;
    }
    EXPECT_TRUE(pool.giveBack(handle));
    EXPECT_FALSE(pool.giveBack(handle));  // already given back
  }
  EXPECT_EQ(pool.freeSmallCount(), 30);
  EXPECT_EQ(pool.bufferOf(nullptr), nullptr);
}

TEST(HostBufferTest, LentBuffersOutliveTheirPool) {
  int32_t handle = 0;
  {
    HostBuffer pool;
    int capacity = 0;
    uint8_t* area = pool.fetchBuffer(10, &capacity, true);
    HBuffer* buffer = pool.bufferOf(area);
    buffer->state = HBuffer::State::kQueued;
    handle = pool.lend(buffer);
    area[0] = 0x42;  // the client may still read it after the pool is gone
  }
  // The first call frees the block and drops its entry, so the second finds no match.
  EXPECT_TRUE(HostBuffer::releaseOrphan(handle));
  EXPECT_FALSE(HostBuffer::releaseOrphan(handle));
  EXPECT_FALSE(HostBuffer::releaseOrphan(0));
}

}  // namespace
