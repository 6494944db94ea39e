// The scanner's comparison rules on synthetic frames: sampling, growth, exact edges, the gap's
// halving and doubling, and a randomized check against a full compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "scan_core.h"
#include "synthetic_screen.h"

namespace {

constexpr int kWidth = 203;  // odd, so rows of 3-byte pixels end off a 4-byte boundary
constexpr int kHeight = 150;
const ScanRect kWhole{0, 0, kWidth, kHeight};

// Runs passes until one finds something, at most limit; returns the passes run (limit + 1 when
// nothing was found) and the findings of the last pass.
int passesUntilFound(ScanCore& core, SyntheticScreen& screen, const ScanRect& area, int limit,
                     std::vector<ScanRect>& found) {
  for (int pass = 1; pass <= limit; ++pass) {
    found = scanPass(core, screen, area);
    if (!found.empty()) return pass;
  }
  return limit + 1;
}

class ScanCoreTest : public ::testing::TestWithParam<int> {
 protected:
  int bpp() const { return GetParam(); }
};

TEST_P(ScanCoreTest, PixelOnASampledLineIsFoundAtOnce) {
  SyntheticScreen screen(kWidth, kHeight, bpp());
  ScanCore core(2, 5);
  screen.attachTo(core);
  core.beginPass(kHeight);
  const int y = core.startScanline() + 2 * core.scanlineGap();
  screen.paint(77, y, 0x123456);
  std::vector<ScanRect> found;
  core.scanRect(kWhole, screen.source(), found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (ScanRect{77, y, 78, y + 1}));
}

TEST_P(ScanCoreTest, ChangeBetweenSampledLinesIsFoundWithinTheGapsPasses) {
  ScanCore probe(2, 5);
  for (int y = 40; y < 40 + probe.maximumGap(); ++y) {
    SyntheticScreen screen(kWidth, kHeight, bpp());
    ScanCore core(2, 5);
    screen.attachTo(core);
    std::vector<ScanRect> quiet;
    for (int i = 0; i < y % 7; ++i) quiet = scanPass(core, screen, kWhole);  // any phase
    screen.paint(10, y, 0xABCDEF);
    std::vector<ScanRect> found;
    int passes = passesUntilFound(core, screen, kWhole, core.maximumGap(), found);
    EXPECT_LE(passes, core.maximumGap()) << "line " << y;
    ASSERT_EQ(found.size(), 1u) << "line " << y;
    EXPECT_EQ(found[0], (ScanRect{10, y, 11, y + 1}));
  }
}

TEST_P(ScanCoreTest, FindingGrowsThroughNeighbouringChangedLinesWithExactEdges) {
  SyntheticScreen screen(kWidth, kHeight, bpp());
  ScanCore core(5, 5);  // a fixed gap of 32
  screen.attachTo(core);
  // Rows 50..89 changed, each over a different span; one row reaches further out each way.
  for (int y = 50; y < 90; ++y) screen.fill(ScanRect{30 + y % 5, y, 60 - y % 3, y + 1}, 0x0F0F0F);
  screen.paint(21, 71, 0x00FF00);
  screen.paint(150, 83, 0x00FF00);
  std::vector<ScanRect> found;
  ASSERT_LE(passesUntilFound(core, screen, kWhole, 32, found), 32);
  ASSERT_EQ(found.size(), 1u);
  // Upwards the growth stops where the previous sampled line was (it saw no change there).
  EXPECT_EQ(found[0].left, 21);
  EXPECT_EQ(found[0].right, 151);
  EXPECT_EQ(found[0].bottom, 90);
  EXPECT_GE(found[0].top, 50);
  EXPECT_LT(found[0].top, 50 + core.scanlineGap());
}

TEST_P(ScanCoreTest, EdgesAreExactAtEveryColumnAndClippedToTheArea) {
  struct Case {
    ScanRect area;
    int x0, x1;       // changed columns on the line
    int left, right;  // expected finding
  };
  const Case cases[] = {
      {kWhole, 0, 0, 0, 1},
      {kWhole, kWidth - 1, kWidth - 1, kWidth - 1, kWidth},
      {kWhole, 0, kWidth - 1, 0, kWidth},
      {kWhole, 1, 2, 1, 3},
      {kWhole, 3, 4, 3, 5},
      {kWhole, 100, 101, 100, 102},
      {ScanRect{50, 0, 120, kHeight}, 10, 200, 50, 120},  // the change is wider than the area
      {ScanRect{50, 0, 120, kHeight}, 119, 119, 119, 120},
      {ScanRect{-20, -5, kWidth + 30, kHeight + 9}, 0, kWidth - 1, 0, kWidth},  // off the copy
  };
  for (const Case& c : cases) {
    SyntheticScreen screen(kWidth, kHeight, bpp());
    ScanCore core(0, 0);  // every line, every pass
    screen.attachTo(core);
    screen.fill(ScanRect{c.x0, 60, c.x1 + 1, 61}, 0xFEDCBA);
    std::vector<ScanRect> found = scanPass(core, screen, c.area);
    ASSERT_EQ(found.size(), 1u) << c.x0 << ".." << c.x1;
    EXPECT_EQ(found[0], (ScanRect{c.left, 60, c.right, 61})) << c.x0 << ".." << c.x1;
  }
}

TEST_P(ScanCoreTest, NothingOutsideTheAreaOrWithoutACopyIsReported) {
  SyntheticScreen screen(kWidth, kHeight, bpp());
  ScanCore core(0, 0);
  screen.fill(ScanRect{0, 0, kWidth, kHeight}, 0x777777);
  EXPECT_TRUE(scanPass(core, screen, kWhole).empty());  // no copy attached
  screen.attachTo(core);
  EXPECT_TRUE(scanPass(core, screen, ScanRect{kWidth, 0, kWidth + 50, kHeight}).empty());
  EXPECT_TRUE(scanPass(core, screen, ScanRect{10, 10, 10, 90}).empty());
  EXPECT_EQ(scanPass(core, screen, ScanRect{10, 20, 30, 40}).size(), 1u);
}

TEST_P(ScanCoreTest, GapHalvesWhileChangesComeAndDoublesWhileQuiet) {
  SyntheticScreen screen(kWidth, kHeight, bpp());
  ScanCore core(2, 5);
  screen.attachTo(core);
  EXPECT_EQ(core.currentGap(), 32);
  const int expectedWhileBusy[] = {16, 8, 4, 4};
  uint32_t colour = 1;
  for (int expected : expectedWhileBusy) {
    screen.fill(kWhole, colour++);  // every line changed: every pass finds something
    for (const ScanRect& r : scanPass(core, screen, kWhole)) screen.send(r);
    EXPECT_EQ(core.currentGap(), expected);
  }
  screen.send(kWhole);
  for (int expected : {8, 16, 32, 32}) {
    EXPECT_TRUE(scanPass(core, screen, kWhole).empty());
    EXPECT_EQ(core.currentGap(), expected);
  }
}

// With a fixed gap of 32 a change is found on a sampled line; a line beside it that the sampling
// skipped (a few unchanged lines below it, or in another rectangle of the area on the same rows)
// or that was drawn beside it later comes with the very next pass, and after that pass finds nothing the rows are sampled again.
TEST_P(ScanCoreTest, RowsOfAChangeAreComparedAtEveryLineInTheNextPass) {
  struct Case {
    const char* what;
    ScanRect isolated;  // changed after the big change was found and sent
  };
  const ScanRect left{0, 0, 100, kHeight}, right{100, 0, kWidth, kHeight};
  const Case cases[] = {
      {"three lines below the change", ScanRect{20, 93, 60, 94}},
      {"just above the change", ScanRect{5, 48, 6, 49}},
      {"beside it in the next rectangle", ScanRect{150, 70, 151, 71}},
      {"beside it on its rows, drawn later", ScanRect{93, 60, 95, 61}},
  };
  for (const Case& c : cases) {
    SyntheticScreen screen(kWidth, kHeight, bpp());
    ScanCore core(5, 5);
    screen.attachTo(core);
    screen.fill(ScanRect{10, 50, 90, 90}, 0x204060);
    std::vector<ScanRect> found;
    for (int pass = 0; pass < 32 && found.empty(); ++pass) {
      core.beginPass(kHeight);
      core.scanRect(left, screen.source(), found);
      core.scanRect(right, screen.source(), found);
      core.endPass(!found.empty());
    }
    ASSERT_FALSE(found.empty()) << c.what;
    for (const ScanRect& r : found) screen.send(r);
    screen.fill(c.isolated, 0x00FF00);
    // Before the next pass, the isolated line lies off its grid (or the check proves nothing).
    std::vector<ScanRect> next;
    core.beginPass(kHeight);
    EXPECT_NE(c.isolated.top % 32, core.startScanline()) << c.what;
    core.scanRect(left, screen.source(), next);
    core.scanRect(right, screen.source(), next);
    core.endPass(!next.empty());
    ASSERT_FALSE(next.empty()) << c.what;
    EXPECT_EQ(next[0], c.isolated) << c.what;
    for (const ScanRect& r : next) screen.send(r);
    // Quiet rows are not followed any further: the pass after a quiet one samples again.
    EXPECT_TRUE(scanPass(core, screen, kWhole).empty());
    core.beginPass(kHeight);
    EXPECT_TRUE(core.denseRects().empty()) << c.what;
    core.endPass(false);
  }
}

// A rectangle named for one pass (where input just went) is compared at every line in it, before
// the sampled lines, and exactly; outside it the sampling rules alone apply.
TEST_P(ScanCoreTest, NamedRectIsComparedAtEveryLineForOnePass) {
  SyntheticScreen screen(kWidth, kHeight, bpp());
  ScanCore core(5, 5);
  screen.attachTo(core);
  core.beginPass(kHeight);
  const int start = core.startScanline();
  const int inside = start + 3, outside = start + 67;  // both off the sampled lines
  screen.fill(ScanRect{30, inside, 34, inside + 2}, 0x112233);
  screen.paint(40, outside, 0x112233);
  core.addDenseRect(ScanRect{0, inside - 5, 120, inside + 10});
  std::vector<ScanRect> found;
  core.scanRect(kWhole, screen.source(), found);
  core.endPass(!found.empty());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (ScanRect{30, inside, 34, inside + 2}));
  // Lines merged into one rectangle are compared once.
  ScanCore merging(5, 5);
  merging.beginPass(kHeight);
  merging.addDenseRect(ScanRect{0, 10, 50, 20});
  merging.addDenseRect(ScanRect{0, 15, 50, 30});
  merging.addDenseRect(ScanRect{0, 30, 50, 31});
  merging.addDenseRect(ScanRect{10, 40, 10, 50});  // empty
  ASSERT_EQ(merging.denseRects().size(), 1u);
  EXPECT_EQ(merging.denseRects()[0], (ScanRect{0, 10, 50, 31}));
}

TEST(ScanCoreRules, StartLinesVisitEveryResidueOnceInBitReversedOrder) {
  for (int gap : {1, 2, 4, 8, 32, 1024}) {
    std::vector<int> seen;
    for (int k = 0; k < gap; ++k) seen.push_back(gap - 1 - ScanCore::startlineCycleOffset(k, gap));
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < gap; ++i) EXPECT_EQ(sorted[i], i) << "gap " << gap;
  }
  EXPECT_EQ(ScanCore::startlineCycleOffset(1, 8), 4);
  EXPECT_EQ(ScanCore::startlineCycleOffset(2, 8), 2);
  EXPECT_EQ(ScanCore::startlineCycleOffset(3, 8), 6);
}

TEST(ScanCoreRules, GapSettingsKeepTheirLowFiveBitsAndOrder) {
  EXPECT_EQ(ScanCore(2, 5).maximumGap(), 32);
  EXPECT_EQ(ScanCore(34, 37).minimumGap(), 4);  // 34 & 31 == 2
  EXPECT_EQ(ScanCore(6, 3).maximumGap(), 64);   // a maximum below the minimum is raised
  EXPECT_EQ(ScanCore(31, 31).maximumGap(), 1 << 30);
  EXPECT_EQ(ScanCore(-1, -1).minimumGap(), 1 << 30);
}

// Against a brute-force compare: random changes over many frames, with what each pass found
// sent to the viewers. Every finding has a changed pixel on each of its four edges (nothing
// reported that did not change), and every changed pixel of the area is sent within the passes
// that the sampling promises, so the copy equals the screen again.
TEST_P(ScanCoreTest, RandomFramesAgreeWithAFullCompare) {
  std::mt19937 random(1234 + bpp());
  struct Config {
    int minShift, maxShift;
  };
  const Config configs[] = {{0, 0}, {2, 2}, {5, 5}, {2, 5}, {0, 6}};
  int frames = 0;
  for (const Config& config : configs) {
    SyntheticScreen screen(kWidth, kHeight, bpp());
    ScanCore core(config.minShift, config.maxShift);
    screen.attachTo(core);
    for (int frame = 0; frame < 400; ++frame, ++frames) {
      std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1), size(1, 40),
          count(0, 4);
      const ScanRect area = frame % 3 == 0
                                ? kWhole
                                : ScanRect{x(random) / 2, y(random) / 2, kWidth - x(random) / 3,
                                           kHeight - y(random) / 3};
      for (int n = count(random); n > 0; --n) {
        int left = x(random), top = y(random);
        ScanRect r{left, top, std::min(kWidth, left + size(random)),
                   std::min(kHeight, top + size(random) / 4 + 1)};
        if (random() % 4 == 0) {
          screen.paint(r.left, r.top, static_cast<uint32_t>(random()));
        } else {
          screen.fill(r, static_cast<uint32_t>(random()));
        }
      }
      // With a fixed gap every line is visited within one gap's passes. A gap that moves
      // (halved by each finding, doubled by each quiet pass) reaches the largest gap again after
      // the last finding and then covers every line within that many passes; findings are few,
      // since each one sends what it found.
      const bool fixedGap = config.minShift == config.maxShift;
      const int bound = fixedGap ? core.maximumGap() : 8 * core.maximumGap();
      int pass = 0;
      for (; pass < bound && (pass < core.maximumGap() || screen.anyDifference(area)); ++pass) {
        const std::vector<ScanRect> found = scanPass(core, screen, area);
        for (const ScanRect& r : found) {
          ASSERT_TRUE(r.left >= area.left && r.right <= area.right && r.top >= area.top &&
                      r.bottom <= area.bottom);
          bool left = false, right = false, top = false, bottom = false;
          for (int yy = r.top; yy < r.bottom; ++yy) {
            left |= screen.differs(r.left, yy);
            right |= screen.differs(r.right - 1, yy);
          }
          for (int xx = r.left; xx < r.right; ++xx) {
            top |= screen.differs(xx, r.top);
            bottom |= screen.differs(xx, r.bottom - 1);
          }
          ASSERT_TRUE(left && right && top && bottom) << "frame " << frames;
        }
        for (const ScanRect& r : found) screen.send(r);
      }
      ASSERT_FALSE(screen.anyDifference(area))
          << "frame " << frames << " gap " << core.maximumGap() << " passes " << pass;
      screen.send(kWhole);  // what lies outside the area is not the scanner's concern
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, ScanCoreTest, ::testing::Values(1, 3, 4));

}  // namespace
