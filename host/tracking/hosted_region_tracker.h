// Turns the window tracker's Z-ordered list into the three screen regions the output path works
// from: hosted (what the viewers see), obscured (shared pixels covered by windows that are not
// shared) and no-draw (covered parts of the topmost shared window shown as if uncovered). Also
// keeps the screen configuration and notices the user leaving the topmost shared window. It is
// handed what it works from and returns what changed; the coordinator acts on that. Called on
// any engine thread inside the engine's lock.
#pragma once

#include <windows.h>

#include "../regions/region.h"
#include "../screen/virtual_screen.h"
#include "hosting_window_tracker.h"

// What one update of the regions saw of the foreground window.
struct RegionUpdate {
  // Set when the user left the topmost shared window for one that is not shared.
  const HostingWindow* topShared = nullptr;
  const HostingWindow* foregroundNotShared = nullptr;
  bool foregroundLeftShared() const { return foregroundNotShared != nullptr; }
};

class HostedRegionTracker {
 public:
  HostedRegionTracker();
  HostedRegionTracker(const HostedRegionTracker&) = delete;
  HostedRegionTracker& operator=(const HostedRegionTracker&) = delete;

  // Reads the virtual screen (place and size) and the depth; true when they changed.
  bool refreshScreenConfig();
  // windows: bottom first; overpaint: obscured parts of the topmost shared window are sent as
  // obscured (else drawn as if uncovered); foreground: the platform's foreground window. The
  // regions are in viewer coordinates: the windows' rectangles less the virtual screen's origin.
  RegionUpdate updateRegions(const WindowRecords& windows, bool overpaint, HWND foreground);
  bool isPointInHostedRegion(int x, int y) const { return hosted_.isPointInRegion(x, y); }

  bool regionsStale = false;
  bool hostingActive = false;
  int screenWidth() const { return screen_.width; }
  int screenHeight() const { return screen_.height; }
  const VirtualScreen& virtualScreen() const { return screen_; }
  int bitsPerPixel() const { return bitsPerPixel_; }
  Region& hostedRegion() { return hosted_; }
  Region& obscuredRegion() { return obscured_; }
  Region& noDrawRegion() { return noDraw_; }

 private:
  VirtualScreen screen_{0, 0, 0, 0, 0};
  int bitsPerPixel_ = 0;
  Region hosted_;
  Region obscured_;
  Region noDraw_;
  bool foregroundWasTopShared_ = false;
};
