// A seeded random sequence of Region's operations and what each step left behind. The same
// source is compiled twice into the Wine test: over GDI and over the banded engine.
#pragma once

#include <cstdint>
#include <vector>

struct RegionScriptStep {
  int operation = 0;
  bool result = false;  // what the operation returned, where it returns something
  bool empty = false;
  bool pointIn = false;
  std::vector<int32_t> bounds;
  std::vector<int32_t> rects;  // left, top, right, bottom of each, in walk order
  bool operator==(const RegionScriptStep&) const = default;
};

std::vector<RegionScriptStep> runRegionScriptGdi(unsigned seed, int steps);
std::vector<RegionScriptStep> runRegionScriptBanded(unsigned seed, int steps);
