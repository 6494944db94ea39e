// Regions: against the real GDI under Wine, against the banded engine natively.
#include "region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t>;
Box box(const XRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// Runs to the end, which closes the walk, so the same region can be walked again. The list is also
// empty if a walk was already open.
std::vector<Box> walk(ReadableRegion& region) {
  std::vector<Box> rects;
  XRect r;
  if (!region.fetchRectFirst(&r)) return rects;
  do {
    rects.push_back(box(r));
  } while (region.fetchRectNext(&r));
  return rects;
}

Box bounds(const ReadableRegion& region) {
  // Starts at -1 so that a call that wrote nothing can't pass for the (0, 0, 0, 0) of an empty
  // region.
  XRect r(-1, -1, -1, -1);
  EXPECT_TRUE(region.fetchBoundsXRect(&r));
  return box(r);
}

TEST(RegionTest, EmptyRegionStartsNoWalk) {
  Region empty(0, 0, 0, 0);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(bounds(empty), Box(0, 0, 0, 0));
  XRect r;
  // The snapshot is taken but holds no rectangle, so iterating_ stays false.
  EXPECT_FALSE(empty.fetchRectFirst(&r));
  EXPECT_FALSE(empty.fetchRectNext(&r));  // no walk was left open
  EXPECT_FALSE(empty.removeRectFirst(&r));
  EXPECT_FALSE(empty.removeRectNext(&r));
  Region fromNull(static_cast<const ReadableRegion*>(nullptr));
  EXPECT_TRUE(fromNull.isEmpty());
}

// GDI cuts a region into horizontal bands, each with the same x spans throughout, and joins
// neighbours where it can. In the overlap case the spans change at y = 5 and y = 10, giving three
// bands: x from 0 to 10, 0 to 15, and 5 to 15.
TEST(RegionTest, BandedDecomposition) {
  struct Case {
    const char* what;
    std::vector<Box> added;
    std::vector<Box> walked;
  } cases[] = {
      {"side by side merge", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
      {"stacked same width merge", {{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 20}}},
      {"L shape, upper band first",
       {{0, 10, 30, 20}, {0, 0, 10, 10}},
       {{0, 0, 10, 10}, {0, 10, 30, 20}}},
      {"one band, left to right", {{50, 0, 60, 5}, {0, 0, 10, 5}}, {{0, 0, 10, 5}, {50, 0, 60, 5}}},
      {"overlap",
       {{0, 0, 10, 10}, {5, 5, 15, 15}},
       {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Region region;
    for (const Box& b : c.added) {
      ASSERT_TRUE(region.addXRect(std::get<0>(b), std::get<1>(b), std::get<2>(b), std::get<3>(b)));
    }
    EXPECT_EQ(walk(region), c.walked);
  }
}

TEST(RegionTest, OneWalkAtATime) {
  Region region(0, 0, 10, 10);
  region.addXRect(20, 20, 30, 30);
  XRect r;
  ASSERT_TRUE(region.fetchRectFirst(&r));
  // The refused call leaves the open walk alone, so fetchRectEnd is needed before a restart, which
  // begins at the first rectangle again.
  EXPECT_FALSE(region.fetchRectFirst(&r));
  region.fetchRectEnd();
  ASSERT_TRUE(region.fetchRectFirst(&r));
  EXPECT_EQ(box(r), Box(0, 0, 10, 10));
  ASSERT_TRUE(region.fetchRectNext(&r));
  EXPECT_FALSE(region.fetchRectNext(&r));  // the end closes the walk by itself
  EXPECT_TRUE(region.fetchRectFirst(&r));
}

TEST(RegionTest, WalkReadsTheSnapshotWhileTheRegionChanges) {
  Region region(0, 0, 10, 10);
  region.addXRect(0, 20, 10, 30);
  XRect r;
  ASSERT_TRUE(region.fetchRectFirst(&r));
  // Both changes come after the snapshot: the removed rectangle is still handed out and the added
  // one is not. The fresh walk at the end sees both changes.
  region.addXRect(100, 100, 110, 110);
  region.excludeXRect(XRect(0, 20, 10, 30));
  std::vector<Box> seen{box(r)};
  while (region.fetchRectNext(&r)) seen.push_back(box(r));
  EXPECT_EQ(seen, (std::vector<Box>{{0, 0, 10, 10}, {0, 20, 10, 30}}));
  EXPECT_EQ(walk(region), (std::vector<Box>{{0, 0, 10, 10}, {100, 100, 110, 110}}));
}

// The 200 squares with even x + y touch only at corners, so none merge: 20 bands of 10. Their list
// takes 32 + 200 * 16 = 3232 bytes, which forces the buffer to grow from its initial 36.
TEST(RegionTest, ManyRectanglesGrowTheSnapshot) {
  Region region;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      if ((x + y) % 2 == 0) region.addXRect(x * 10, y * 10, x * 10 + 10, y * 10 + 10);
    }
  }
  std::vector<Box> rects = walk(region);
  ASSERT_EQ(rects.size(), 200u);
  for (size_t i = 1; i < rects.size(); ++i) {
    EXPECT_TRUE(std::get<1>(rects[i - 1]) < std::get<1>(rects[i]) ||
                (std::get<1>(rects[i - 1]) == std::get<1>(rects[i]) &&
                 std::get<0>(rects[i - 1]) < std::get<0>(rects[i])));
  }
}

TEST(RegionTest, DrainEmptiesAndKeepsWhatWasAddedMeanwhile) {
  Region region(0, 0, 10, 10);
  region.addXRect(0, 20, 10, 30);
  XRect r;
  ASSERT_TRUE(region.removeRectFirst(&r));
  EXPECT_FALSE(region.removeRectFirst(&r));  // one drain at a time
  // The first rectangle leaves the region as soon as it is handed out.
  EXPECT_FALSE(region.isPointInRegion(5, 5));
  region.addXRect(50, 50, 60, 60);
  int drained = 1;
  while (region.removeRectNext(&r)) ++drained;
  // The snapshot holds the two original rectangles, so the one added meanwhile isn't drained.
  EXPECT_EQ(drained, 2);
  EXPECT_EQ(walk(region), (std::vector<Box>{{50, 50, 60, 60}}));
  ASSERT_TRUE(region.removeRectFirst(&r));
  EXPECT_FALSE(region.removeRectNext(&r));
  EXPECT_TRUE(region.isEmpty());

  Region early(0, 0, 10, 10);
  early.addXRect(0, 20, 10, 30);
  ASSERT_TRUE(early.removeRectFirst(&r));
  // Ending early keeps the rectangle that wasn't handed out.
  early.removeRectEnd();
  EXPECT_EQ(walk(early), (std::vector<Box>{{0, 20, 10, 30}}));
}

TEST(RegionTest, CopySubtractIntersectGivesOtherMinusThis) {
  Region other(0, 0, 20, 10);
  Region a(0, 0, 10, 10);
  a.addXRect(100, 100, 110, 110);  // outside other: gone afterwards
  // The overlap is (0, 0, 10, 10); other minus it leaves (10, 0, 20, 10).
  ASSERT_TRUE(a.copySubtractIntersect(&other));
  EXPECT_EQ(walk(a), (std::vector<Box>{{10, 0, 20, 10}}));
  Region empty;
  ASSERT_TRUE(empty.copySubtractIntersect(&other));
  EXPECT_EQ(walk(empty), (std::vector<Box>{{0, 0, 20, 10}}));
}

TEST(RegionTest, AddIntersection) {
  Region other(0, 0, 10, 10);
  Region region(100, 100, 110, 110);
  EXPECT_FALSE(region.addIntersection(XRect(20, 20, 30, 30), &other));
  EXPECT_EQ(walk(region), (std::vector<Box>{{100, 100, 110, 110}}));
  // (5, 5, 30, 30) cut with other gives (5, 5, 10, 10), which walks first because its band is
  // higher up.
  EXPECT_TRUE(region.addIntersection(XRect(5, 5, 30, 30), &other));
  EXPECT_EQ(walk(region), (std::vector<Box>{{5, 5, 10, 10}, {100, 100, 110, 110}}));
  EXPECT_FALSE(region.addIntersection(XRect(5, 5, 30, 30), nullptr));
}

// The first two cases each cross one axis; the last two have no negative edge, so clipToPositive
// returns without touching the region.
TEST(RegionTest, ClipToPositive) {
  struct Case {
    Box before;
    Box after;
  } cases[] = {
      {{-10, 5, 100, 50}, {0, 5, 100, 50}},
      {{5, -10, 100, 50}, {5, 0, 100, 50}},
      {{0, 0, 100, 50}, {0, 0, 100, 50}},
      {{20, 30, 100, 50}, {20, 30, 100, 50}},
  };
  for (const Case& c : cases) {
    auto [l, t, r, b] = c.before;
    Region region(l, t, r, b);
    region.clipToPositive();
    EXPECT_EQ(bounds(region), c.after);
  }
}

TEST(RegionTest, CombinationsAndCopies) {
  Region a(0, 0, 10, 10);
  Region b(5, 0, 15, 10);
  ReadableRegion copy(&a);
  Region target(0, 0, 20, 10);
  ASSERT_TRUE(a.excludeFrom(&target));
  EXPECT_EQ(bounds(target), Box(10, 0, 20, 10));
  ASSERT_TRUE(b.addTo(&a));
  EXPECT_EQ(bounds(a), Box(0, 0, 15, 10));
  EXPECT_EQ(bounds(copy), Box(0, 0, 10, 10));  // the copy keeps its own pixels
  ASSERT_TRUE(a.intersectInThis(XRect(12, 0, 40, 5)));
  EXPECT_EQ(bounds(a), Box(12, 0, 15, 5));
  EXPECT_TRUE(a.isPointInRegion(12, 4));
  EXPECT_FALSE(a.isPointInRegion(15, 4));  // right edge is outside
  // A rectangle with no area sets an empty region and still succeeds.
  ASSERT_TRUE(a.setToRect(0, 0, 0, 0));
  EXPECT_TRUE(a.isEmpty());
  EXPECT_FALSE(a.excludeFrom(nullptr));
}

}  // namespace
