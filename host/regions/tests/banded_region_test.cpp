// The banded region engine's own edge cases (natively under ASan+UBSan, and under Wine).
#include "banded_region.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using R = BandedRegion::Rect;
using Op = BandedRegion::Op;

BandedRegion of(std::vector<R> rects) {
  BandedRegion region;
  for (const R& r : rects)
    region.combine(region, BandedRegion(r.left, r.top, r.right, r.bottom), Op::kOr);
  return region;
}

TEST(BandedRegionTest, Decompositions) {
  struct Case {
    const char* what;
    std::vector<R> added;
    std::vector<R> rects;
  } cases[] = {
      {"nothing", {}, {}},
      {"no width", {{5, 0, 5, 10}}, {}},
      {"edges swapped", {{10, 20, 0, 0}}, {{0, 0, 10, 20}}},
      {"negative coordinates", {{-30, -20, -10, -5}, {-10, -20, 0, -5}}, {{-30, -20, 0, -5}}},
      {"touching corners only",
       {{0, 0, 10, 10}, {10, 10, 20, 20}},
       {{0, 0, 10, 10}, {10, 10, 20, 20}}},
      {"stacked, different widths",
       {{0, 0, 10, 10}, {0, 10, 20, 20}},
       {{0, 0, 10, 10}, {0, 10, 20, 20}}},
      {"nested", {{0, 0, 100, 100}, {10, 10, 20, 20}}, {{0, 0, 100, 100}}},
      {"same spans again after a gap",
       {{0, 0, 10, 5}, {0, 10, 10, 15}},
       {{0, 0, 10, 5}, {0, 10, 10, 15}}},
      {"two bands with equal spans merge back",
       {{0, 0, 10, 10}, {20, 0, 30, 5}, {0, 10, 10, 20}},
       {{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 10, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BandedRegion region = of(c.added);
    EXPECT_EQ(region.rects(), c.rects);
    EXPECT_EQ(region.isEmpty(), c.rects.empty());
    EXPECT_EQ(region.rectCount(), c.rects.size());
  }
}

TEST(BandedRegionTest, HoleAndItsFilling) {
  BandedRegion ring(0, 0, 30, 30);
  ring.combine(ring, BandedRegion(10, 10, 20, 20), Op::kDiff);
  EXPECT_EQ(ring.rects(),
            (std::vector<R>{{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}));
  EXPECT_FALSE(ring.contains(15, 15));
  EXPECT_TRUE(ring.contains(9, 15));
  EXPECT_FALSE(ring.contains(30, 5));  // right edge is outside
  EXPECT_EQ(ring.bounds(), (R{0, 0, 30, 30}));

  BandedRegion filled;
  filled.combine(ring, BandedRegion(10, 10, 20, 20), Op::kOr);
  EXPECT_EQ(filled.rects(), (std::vector<R>{{0, 0, 30, 30}}));
  BandedRegion hole;
  hole.combine(BandedRegion(-5, -5, 15, 15), ring, Op::kAnd);
  EXPECT_EQ(hole.rects(), (std::vector<R>{{0, 0, 15, 10}, {0, 10, 10, 15}}));
  hole.combine(hole, hole, Op::kDiff);
  EXPECT_TRUE(hole.isEmpty());
  EXPECT_EQ(hole.bounds(), (R{}));
}

TEST(BandedRegionTest, BoundsSpanEveryBand) {
  BandedRegion region = of({{-5, 0, 0, 10}, {20, 10, 40, 20}, {0, 30, 10, 40}});
  EXPECT_EQ(region.bounds(), (R{-5, 0, 40, 40}));
  EXPECT_TRUE(region.contains(-5, 0));
  EXPECT_FALSE(region.contains(-6, 0));
  EXPECT_FALSE(region.contains(5, 25));
}

}  // namespace
