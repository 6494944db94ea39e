#include "region_script.h"

#include <random>

#include "region.h"

#ifndef REGION_SCRIPT
#define REGION_SCRIPT runRegionScriptGdi
#endif

namespace {

std::vector<int32_t> walk(Region& region) {
  std::vector<int32_t> out;
  XRect r;
  if (!region.fetchRectFirst(&r)) return out;
  do {
    out.insert(out.end(), {r.left, r.top, r.right, r.bottom});
  } while (region.fetchRectNext(&r));
  return out;
}

}  // namespace

std::vector<RegionScriptStep> REGION_SCRIPT(unsigned seed, int steps) {
  constexpr int kRegions = 4;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(-40, 120);
  std::uniform_int_distribution<int> size(-8, 40);  // a few swapped edges
  std::uniform_int_distribution<int> pick(0, kRegions - 1);
  std::uniform_int_distribution<int> operation(0, 13);
  Region regions[kRegions];
  std::vector<RegionScriptStep> out;
  for (int i = 0; i < steps; ++i) {
    // One draw per statement: the order of a call's arguments is the compiler's.
    const int l = coordinate(random);
    const int t = coordinate(random);
    const int r = l + size(random);
    const int b = t + size(random);
    const XRect rect(l, t, r, b);
    Region& target = regions[pick(random)];
    Region& other = regions[pick(random)];
    RegionScriptStep step;
    step.operation = operation(random);
    switch (step.operation) {
      case 0:
        step.result = target.setToRect(rect.left, rect.top, rect.right, rect.bottom);
        break;
      case 1:
      case 2:
      case 3:
      case 4:  // unions most, so that regions of many bands come about
        step.result = target.addXRect(rect.left, rect.top, rect.right, rect.bottom);
        break;
      case 5:
      case 6:
        step.result = target.excludeXRect(rect);
        break;
      case 7:
        step.result = target.intersectInThis(rect);
        break;
      case 8:
        step.result = target.addIntersection(rect, &other);
        break;
      case 9:
        step.result = target.copySubtractIntersect(&other);
        break;
      case 10:
        target.clipToPositive();
        break;
      case 11:
        step.result = &other != &target && other.excludeFrom(&target);
        break;
      case 12:
        step.result = &other != &target && other.addTo(&target);
        break;
      case 13: {  // a drain that puts part of the first rectangle back, as the packer does
        XRect first;
        step.result = target.removeRectFirst(&first);
        if (step.result) target.addXRect(first.left, first.top, first.right, first.top + 1);
        int drained = 0;
        while (drained++ < 3 && target.removeRectNext(&first)) {
        }
        target.removeRectEnd();
        break;
      }
    }
    step.empty = target.isEmpty();
    const int x = coordinate(random);
    const int y = coordinate(random);
    step.pointIn = target.isPointInRegion(x, y);
    XRect box(-1, -1, -1, -1);
    if (target.fetchBoundsXRect(&box)) step.bounds = {box.left, box.top, box.right, box.bottom};
    Region copy(&target);
    step.rects = walk(copy);
    out.push_back(std::move(step));
  }
  return out;
}
