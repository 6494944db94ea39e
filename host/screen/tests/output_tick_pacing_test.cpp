// The output manager's tick pacing: ticks spaced by the average tick's duration across the tick
// count's wrap-around, the average's course, the idle slowdown and the bandwidth's message sizes.
#include "output_tick_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(OutputTickPacing, TicksAreSpacedByTheAverageDurationAcrossTheWrapAround) {
  for (uint32_t start : {1000u, 0xFFFFFFFFu - 150u}) {
    SCOPED_TRACE(start);
    OutputTickPacing pacing(start);
    EXPECT_FALSE(pacing.begin(start + 100)) << "no more than the average passed";
    ASSERT_TRUE(pacing.begin(start + 101));
    pacing.end(start + 101 + 40);  // a 40 ms tick: (31 * 100 + 40) / 32
    EXPECT_EQ(pacing.averageTickDuration(), 98u);
    EXPECT_FALSE(pacing.begin(start + 141 + 98));
    EXPECT_TRUE(pacing.begin(start + 141 + 99));
    pacing.forgetLastTick(start + 141);
    EXPECT_TRUE(pacing.begin(start + 142));
  }
}

TEST(OutputTickPacing, TheAverageFollowsTheTicks) {
  OutputTickPacing pacing(0);
  uint32_t now = 0;
  for (int i = 0; i < 400; ++i) {
    now += 1000;
    ASSERT_TRUE(pacing.begin(now));
    pacing.end(now + 5);
  }
  // Integer division settles the average a little above the ticks' 5 ms.
  EXPECT_LE(pacing.averageTickDuration(), 36u);
  EXPECT_GE(pacing.averageTickDuration(), 5u);
  EXPECT_EQ(pacing.oneShotDelay(), static_cast<int>(pacing.averageTickDuration() / 5 + 10));
  for (int i = 0; i < 400; ++i) {
    now += 100000;
    ASSERT_TRUE(pacing.begin(now));
    pacing.end(now + 3000);  // slow ticks
  }
  EXPECT_GT(pacing.averageTickDuration(), 2900u);
  EXPECT_LE(pacing.averageTickDuration(), 3000u);
}

TEST(OutputTickPacing, IdleSlowsTheTimerDownAndWorkSpeedsItUp) {
  struct Case {
    bool idle;
    int running, period, next;
  } cases[] = {{true, 80, 80, 400}, {true, 400, 80, 0}, {false, 400, 80, 80}, {false, 80, 80, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(OutputTickPacing::periodAfterQuietTick(c.idle, c.running, c.period), c.next)
        << c.idle << " " << c.running;
  }
}

TEST(OutputTickPacing, MessageSizeFollowsTheBandwidth) {
  struct Case {
    int bandwidth, size;
  } cases[] = {{-1, 2048},    {0, 2048},      {2499, 2048},    {2500, 4096},
               {12799, 4096}, {12800, 32756}, {1 << 30, 32756}};
  for (const Case& c : cases) {
    EXPECT_EQ(OutputTickPacing::messageSizeForBandwidth(c.bandwidth, 32756), c.size) << c.bandwidth;
  }
}

}  // namespace
