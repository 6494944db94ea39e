// Turns the window tracker's Z-ordered list into the three screen regions the output path works
// from: hosted (what the viewers see), obscured (shared pixels covered by windows that are not
// shared) and no-draw (covered parts of the topmost shared window shown as if uncovered). Also
// keeps the screen configuration and notices the user leaving the topmost shared window.
#pragma once

#include <windows.h>

#include "../regions/region.h"

class HostedRegionTracker {
 public:
  HostedRegionTracker();
  HostedRegionTracker(const HostedRegionTracker&) = delete;
  HostedRegionTracker& operator=(const HostedRegionTracker&) = delete;

  // Reads the screen size and depth; true (and the coordinator told) when they changed.
  bool refreshScreenConfig();
  void updateRegions();
  bool isPointInHostedRegion(int x, int y);

  bool regionsStale = false;
  bool hostingActive = false;
  int screenWidth() const { return width_; }
  int screenHeight() const { return height_; }
  int bitsPerPixel() const { return bitsPerPixel_; }
  Region& hostedRegion() { return hosted_; }
  Region& obscuredRegion() { return obscured_; }
  Region& noDrawRegion() { return noDraw_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  Region hosted_;
  Region obscured_;
  Region noDraw_;
  bool foregroundWasTopShared_ = false;
};
