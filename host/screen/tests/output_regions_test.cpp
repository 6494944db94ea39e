// The output manager's region bookkeeping against a stubbed engine and scanner: what becomes
// newly hosted, no longer shared, newly obscured or uncovered, what lies off the screen, what the
// scanner is asked to look at, and the take-back of a message packed while the hosted region
// changed.
#include "output_regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t>;
using Boxes = std::vector<Box>;
using A = OutputRegions;

// Walks a copy, since the region comes in as const, and returns its rectangles in the order the
// region yields them. The tests compare these lists exactly, so expected boxes must be listed by
// top edge first and then by left edge. An empty region gives an empty list.
Boxes rects(const ReadableRegion& region) {
  Region copy(&region);
  Boxes out;
  XRect r;
  if (!copy.fetchRectFirst(&r)) return out;
  do {
    out.emplace_back(r.left, r.top, r.right, r.bottom);
  } while (copy.fetchRectNext(&r));
  return out;
}

// Adds to whatever the target already holds and does not clear it, so overlapping boxes merge into
// one area.
void fill(Region* target, const Boxes& boxes) {
  for (const auto& [l, t, r, b] : boxes) target->addXRect(l, t, r, b);
}

// The engine's regions and the scanner's findings, as the test sets them.
class StubSource final : public OutputRegionSource {
 public:
  void retrieveHostedRegion(Region* target) override { fill(target, hosted); }
  void retrieveObscuredRegion(Region* target) override { fill(target, obscured); }
  void retrieveNoDrawRegion(Region* target) override { fill(target, noDraw); }
  int screenWidth() const override { return width; }
  int screenHeight() const override { return height; }
  // Finds the changed pixels that lie in the area it is given.
  const ReadableRegion& scanChanges(ReadableRegion* area) override {
    // Recorded even when the area is empty, so a test can expect an empty entry. Reading back()
    // relies on at least one call having been made.
    scanned.push_back(rects(*area));
    // The result region is a member reused by each call, so earlier findings must go first. The
    // returned reference shows the latest scan only.
    found_.setToRect(0, 0, 0, 0);
    for (const auto& [l, t, r, b] : changes) found_.addIntersection(XRect(l, t, r, b), area);
    return found_;
  }

  Boxes hosted, obscured, noDraw, changes;
  int width = 100, height = 100;
  std::vector<Boxes> scanned;

 private:
  Region found_;
};

struct Fixture {
  StubSource source;
  OutputRegions regions;
  // With true, the source's regions are announced as changed before the refresh, as the engine
  // would do. With false, the refresh runs on whatever mark is already set.
  void refresh(bool hostedChanged) {
    if (hostedChanged) regions.markHostedRegionChanged();
    regions.refresh(source);
  }
  Boxes area(A::Area a) const { return rects(regions.area(a)); }
  // Expected vectors read in this order: not shared, newly obscured, newly hosted, changed.
  std::vector<bool> flags() const {
    return {regions.pending(A::kNotShared), regions.pending(A::kNewlyObscured),
            regions.pending(A::kNewlyHosted), regions.pending(A::kChanged)};
  }
  // What packing does to an area that fitted in whole.
  void drain(A::Area a) {
    // The area and its flag are separate state, so both have to be reset. Emptying the area alone
    // would leave it marked as pending.
    regions.area(a).setToRect(0, 0, 0, 0);
    regions.pending(a) = false;
  }
};

TEST(OutputRegionsTest, NewlyHostedIsSentInFullAndScannedOnlyAfterwards) {
  Fixture f;
  f.source.hosted = {{10, 10, 50, 50}};
  f.source.changes = {{0, 0, 100, 100}};
  f.refresh(true);
  EXPECT_FALSE(f.regions.hostedRegionChanged());
  EXPECT_EQ(rects(f.regions.hosted()), (Boxes{{10, 10, 50, 50}}));
  EXPECT_EQ(f.area(A::kNewlyHosted), (Boxes{{10, 10, 50, 50}}));
  EXPECT_EQ(f.flags(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(f.source.scanned.back(), Boxes{}) << "nothing was hosted before: nothing to scan";
  f.drain(A::kNewlyHosted);
  f.refresh(false);
  // The changes cover the whole screen, but the scan is asked only about the box hosted both
  // before and now, so only that box becomes changed.
  EXPECT_EQ(f.source.scanned.back(), (Boxes{{10, 10, 50, 50}}));
  EXPECT_EQ(f.area(A::kChanged), (Boxes{{10, 10, 50, 50}}));
  EXPECT_TRUE(f.regions.pending(A::kChanged));
  // What is already pending as changed is not scanned again.
  f.source.hosted = {{10, 10, 50, 50}, {60, 10, 70, 50}};
  f.refresh(true);
  EXPECT_EQ(rects(f.regions.stillHosted()), (Boxes{{10, 10, 50, 50}}));
  // The first box was never drained from the changed area and the second is newly hosted, which
  // leaves nothing to scan.
  EXPECT_EQ(f.source.scanned.back(), Boxes{});
  EXPECT_EQ(f.area(A::kNewlyHosted), (Boxes{{60, 10, 70, 50}}));
}

TEST(OutputRegionsTest, NoLongerSharedLeavesTheOtherAreasAndSkipsTheNoDrawRegion) {
  Fixture f;
  f.source.hosted = {{0, 0, 60, 40}};
  f.refresh(true);  // newly hosted, still pending
  // Written straight into the area without its flag. It lies in the part that stops being hosted
  // below, so it must vanish.
  f.regions.area(A::kChanged).addXRect(50, 0, 60, 10);
  f.source.hosted = {{0, 0, 30, 40}};
  f.source.noDraw = {{50, 30, 100, 100}};
  f.refresh(true);
  // The part given up is (30, 0, 60, 40). The no-draw region cuts off its corner (50, 30, 60, 40),
  // which leaves an L shape made of two boxes.
  EXPECT_EQ(f.area(A::kNotShared), (Boxes{{30, 0, 60, 30}, {30, 30, 50, 40}}));
  EXPECT_EQ(f.area(A::kNewlyHosted), (Boxes{{0, 0, 30, 40}}));
  EXPECT_EQ(f.area(A::kChanged), Boxes{});
  EXPECT_EQ(f.flags(), (std::vector<bool>{true, false, true, false}));
  // Hosted again: no longer announced as gone, sent in full instead.
  f.source.hosted = {{0, 0, 60, 40}};
  f.refresh(true);
  EXPECT_EQ(f.area(A::kNotShared), Boxes{});
  // The returning part joins the still pending (0, 0, 30, 40). The no-draw corner is included, as
  // that region limits only what is announced as not shared.
  EXPECT_EQ(f.area(A::kNewlyHosted), (Boxes{{0, 0, 60, 40}}));
  EXPECT_FALSE(f.regions.pending(A::kNotShared));
}

TEST(OutputRegionsTest, NewlyObscuredAndUncovered) {
  Fixture f;
  f.source.hosted = {{0, 0, 50, 100}};
  f.refresh(true);
  f.drain(A::kNewlyHosted);
  f.regions.area(A::kChanged).addXRect(0, 0, 50, 100);
  f.source.obscured = {{40, 0, 60, 10}};
  f.refresh(true);
  EXPECT_EQ(f.area(A::kNewlyObscured), (Boxes{{40, 0, 60, 10}}));
  // The obscured box takes (40, 0, 50, 10) out of the pending changes, splitting the rest into two
  // bands.
  EXPECT_EQ(f.area(A::kChanged), (Boxes{{0, 0, 40, 10}, {0, 10, 50, 100}}));
  EXPECT_TRUE(f.regions.pending(A::kNewlyObscured));
  f.drain(A::kNewlyObscured);
  // Uncovered: what is hosted comes back through the scan, the rest is not shared.
  f.source.obscured = {};
  f.refresh(true);
  // Of the uncovered (40, 0, 60, 10), the columns up to 50 are hosted and go to the scan, which
  // finds nothing here as the stub has no changes.
  EXPECT_EQ(f.area(A::kNotShared), (Boxes{{50, 0, 60, 10}}));
  EXPECT_EQ(f.area(A::kNewlyObscured), Boxes{});
  EXPECT_FALSE(f.regions.idle());
  f.source.hosted = {};
  f.refresh(true);
  EXPECT_TRUE(f.regions.idle());
}

TEST(OutputRegionsTest, PartsOffTheScreenAreNeitherHostedNorObscured) {
  Fixture f;
  f.source.hosted = {{-20, 50, 120, 80}, {30, 90, 40, 130}};
  f.source.obscured = {{-10, -10, 20, 20}};
  f.refresh(true);
  EXPECT_EQ(rects(f.regions.hosted()), (Boxes{{0, 50, 100, 80}, {30, 90, 40, 100}}));
  // Only the hosted boxes' overhang is listed here. The obscured box also reaches past the corner,
  // but its cut-off part does not appear.
  EXPECT_EQ(rects(f.regions.offScreen()),
            (Boxes{{-20, 50, 0, 80}, {100, 50, 120, 80}, {30, 100, 40, 130}}));
  EXPECT_EQ(rects(f.regions.obscured()), (Boxes{{0, 0, 20, 20}}));
  EXPECT_EQ(f.area(A::kNewlyHosted), (Boxes{{0, 50, 100, 80}, {30, 90, 40, 100}}));
  EXPECT_EQ(f.area(A::kNewlyObscured), (Boxes{{0, 0, 20, 20}}));
}

TEST(OutputRegionsTest, PaletteChangeResendsTheHostedRegion) {
  Fixture f;
  f.source.hosted = {{10, 10, 20, 20}, {30, 10, 40, 20}};
  f.refresh(true);
  f.drain(A::kNewlyHosted);
  f.regions.area(A::kChanged).addXRect(0, 0, 5, 5);  // dropped: outside what is hosted now
  // Works from the hosted region kept since the last refresh, and sets the changed flag itself.
  f.regions.resendHosted();
  EXPECT_EQ(f.area(A::kChanged), (Boxes{{10, 10, 20, 20}, {30, 10, 40, 20}}));
  EXPECT_TRUE(f.regions.pending(A::kChanged));
}

TEST(OutputRegionsTest, TakeBackWhenTheHostedRegionChangedWhilePacking) {
  for (bool sendDespite : {false, true}) {
    SCOPED_TRACE(sendDespite ? "Japanese-locale platform" : "other platforms");
    StubSource source;
    OutputRegions regions(sendDespite);
    source.hosted = {{0, 0, 40, 40}};
    source.obscured = {{50, 50, 60, 60}};
    regions.markHostedRegionChanged();
    regions.refresh(source);
    // Must be taken after the refresh and before packing, because it is what a take-back restores.
    const OutputRegions::PendingCopy saved(regions);
    EXPECT_FALSE(regions.takeBackIfHostedChanged(saved)) << "nothing changed: the message goes";
    // Packing took everything; then the engine reported a new hosted region.
    for (A::Area a : {A::kNotShared, A::kNewlyObscured, A::kNewlyHosted, A::kChanged}) {
      regions.area(a).setToRect(0, 0, 0, 0);
      regions.pending(a) = false;
    }
    regions.markHostedRegionChanged();
    // The take-back puts the saved areas and flags back and returns true. With sendDespite set it
    // returns false and the areas stay as packing left them.
    EXPECT_EQ(regions.takeBackIfHostedChanged(saved), !sendDespite);
    const Boxes hosted = sendDespite ? Boxes{} : Boxes{{0, 0, 40, 40}};
    const Boxes obscured = sendDespite ? Boxes{} : Boxes{{50, 50, 60, 60}};
    EXPECT_EQ(rects(regions.area(A::kNewlyHosted)), hosted);
    EXPECT_EQ(rects(regions.area(A::kNewlyObscured)), obscured);
    EXPECT_EQ(regions.pending(A::kNewlyHosted), !sendDespite);
    EXPECT_EQ(regions.anyPending(), !sendDespite);
    EXPECT_TRUE(regions.hostedRegionChanged()) << "the next tick takes the new region";
  }
}

TEST(OutputRegionsTest, StartOverAnnouncesTheWholeScreenAndForgetsThePending) {
  Fixture f;
  f.source.hosted = {{0, 0, 40, 40}};
  f.refresh(true);
  // The hosted region is forgotten too, which is why the same square counts as newly hosted after
  // the next refresh.
  f.regions.startOver(200, 150);
  EXPECT_TRUE(f.regions.hostedRegionChanged());
  EXPECT_EQ(f.area(A::kNotShared), (Boxes{{0, 0, 200, 150}}));
  EXPECT_EQ(f.area(A::kNewlyHosted), Boxes{});
  // Idle holds even though the not shared area covers the whole screen.
  EXPECT_TRUE(f.regions.idle());
  f.source.width = 200;
  f.source.height = 150;
  f.refresh(false);  // the mark from startOver is still there
  // The whole screen less the hosted square: a strip to its right down to 40, then everything
  // below.
  EXPECT_EQ(f.area(A::kNotShared), (Boxes{{40, 0, 200, 40}, {0, 40, 200, 150}}));
  EXPECT_EQ(f.area(A::kNewlyHosted), (Boxes{{0, 0, 40, 40}}));
  f.regions.empty();
  EXPECT_FALSE(f.regions.anyPending());
  EXPECT_TRUE(f.regions.idle());
}

}  // namespace
