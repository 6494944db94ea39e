// Keeps the banded engine honest: the same seeded random operations on GDI regions and on
// BandedRegion must give the same rectangle lists, rectangle for rectangle.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "banded_region.h"
#include "region_script.h"

namespace {

using R = BandedRegion::Rect;

std::vector<R> gdiRects(HRGN region) {
  DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<unsigned char> data(size);
  EXPECT_EQ(GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data())), size);
  const auto* header = reinterpret_cast<const RGNDATAHEADER*>(data.data());
  const auto* rects = reinterpret_cast<const RECT*>(data.data() + header->dwSize);
  std::vector<R> out;
  for (DWORD i = 0; i < header->nCount; ++i) {
    out.push_back(R{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
  }
  return out;
}

struct Pair {
  HRGN gdi = CreateRectRgn(0, 0, 0, 0);
  BandedRegion banded;
  Pair() = default;
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
  ~Pair() { DeleteObject(gdi); }
};

TEST(BandedRegionGdiTest, RandomOperationsGiveGdisRectangles) {
  constexpr int kRegions = 4;
  constexpr int kSteps = 3000;
  const int modes[] = {RGN_AND, RGN_OR, RGN_DIFF};
  const BandedRegion::Op ops[] = {BandedRegion::Op::kAnd, BandedRegion::Op::kOr,
                                  BandedRegion::Op::kDiff};
  for (unsigned seed : {1u, 2u, 3u, 20270104u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Small coordinates, negative ones included, so edges often coincide and bands merge.
    std::uniform_int_distribution<int> coordinate(-40, 120);
    std::uniform_int_distribution<int> pick(0, kRegions - 1);
    std::uniform_int_distribution<int> action(0, 15);
    std::uniform_int_distribution<int> size(-8, 40);  // a few swapped edges
    Pair regions[kRegions];
    Pair rect;
    size_t mostRects = 0;  // the sequence must reach regions of many bands to mean anything
    for (int step = 0; step < kSteps; ++step) {
      int l = coordinate(random), t = coordinate(random);
      int r = l + size(random), b = t + size(random);
      SetRectRgn(rect.gdi, l, t, r, b);
      rect.banded.setRect(l, t, r, b);
      Pair& target = regions[pick(random)];
      const int a = action(random);
      if (a == 0) {
        SetRectRgn(target.gdi, l, t, r, b);
        target.banded.setRect(l, t, r, b);
      } else if (a < 12) {  // with a rectangle, as most of the engine does; unions most
        const int op = a < 8 ? 1 : a < 11 ? 2 : 0;
        CombineRgn(target.gdi, target.gdi, rect.gdi, modes[op]);
        target.banded.combine(target.banded, rect.banded, ops[op]);
      } else {  // with another region, either way round
        const int op = a % 3;
        Pair& other = regions[pick(random)];
        if (a == 15) {
          CombineRgn(target.gdi, other.gdi, target.gdi, modes[op]);
          target.banded.combine(other.banded, target.banded, ops[op]);
        } else {
          CombineRgn(target.gdi, target.gdi, other.gdi, modes[op]);
          target.banded.combine(target.banded, other.banded, ops[op]);
        }
      }
      ASSERT_EQ(gdiRects(target.gdi), target.banded.rects()) << "step " << step;
      mostRects = std::max(mostRects, target.banded.rectCount());
      RECT box;
      const bool empty = GetRgnBox(target.gdi, &box) == NULLREGION;
      ASSERT_EQ(empty, target.banded.isEmpty()) << "step " << step;
      if (!empty) {
        const R bounds = target.banded.bounds();
        ASSERT_EQ((R{box.left, box.top, box.right, box.bottom}), bounds) << "step " << step;
        const int x = coordinate(random), y = coordinate(random);
        ASSERT_EQ(PtInRegion(target.gdi, x, y) != FALSE, target.banded.contains(x, y));
      }
    }
    EXPECT_GE(mostRects, 40u);
  }
}

TEST(BandedRegionGdiTest, RegionOperationsGiveTheSameRegionsOverBothEngines) {
  constexpr int kSteps = 4000;
  for (unsigned seed : {7u, 8u, 20270104u}) {
    SCOPED_TRACE(seed);
    const std::vector<RegionScriptStep> gdi = runRegionScriptGdi(seed, kSteps);
    const std::vector<RegionScriptStep> banded = runRegionScriptBanded(seed, kSteps);
    ASSERT_EQ(gdi.size(), banded.size());
    size_t mostRects = 0;
    for (size_t i = 0; i < gdi.size(); ++i) {
      ASSERT_EQ(gdi[i], banded[i]) << "step " << i << ", operation " << gdi[i].operation;
      mostRects = std::max(mostRects, gdi[i].rects.size() / 4);
    }
    EXPECT_GE(mostRects, 30u);
  }
}

}  // namespace
