/*
 * Works out which areas of shared windows the viewers see and which are covered by windows that
 * are not shared. updateRegions walks the records from bottom to top, builds the regions in locals
 * and then replaces the members. It converts rectangles with screen_, which the constructor fills
 * and refreshScreenConfig renews. One flag carries over between calls, to notice the foreground
 * leaving the topmost shared window.
 */
#include "hosted_region_tracker.h"

#include "win/handles.h"

HostedRegionTracker::HostedRegionTracker() {
  refreshScreenConfig();
}

bool HostedRegionTracker::refreshScreenConfig() {
  const VirtualScreen screen = VirtualScreen::current();
  int bits = 0;
  {
    win::ScopedCreatedDC display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    if (display) bits = GetDeviceCaps(display.get(), BITSPIXEL);
  }
  if (screen == screen_ && bits == bitsPerPixel_) return false;
  screen_ = screen;
  bitsPerPixel_ = bits;
  return true;
}

RegionUpdate HostedRegionTracker::updateRegions(const WindowRecords& windows, bool overpaint,
                                                HWND foreground) {
  const WindowRecords* list = &windows;
  // Records below the lowest shared window cannot cover shared content, so the walk skips them.
  auto lowestShared = list->begin();
  while (lowestShared != list->end() && !(*lowestShared)->isShared()) ++lowestShared;

  Region hosted;
  Region obscured;
  const HostingWindow* topShared = nullptr;
  const HostingWindow* foregroundNotShared = nullptr;
  for (auto it = lowestShared; it != list->end(); ++it) {
    const HostingWindow& record = **it;
    const XRect r = screen_.toViewer(record.rect());
    if (record.isShared()) {
      hosted.addXRect(r.left, r.top, r.right, r.bottom);
      // This window lies above those already walked, so what they covered inside its rectangle is
      // visible again.
      obscured.excludeXRect(r);
      topShared = &record;
    } else {
      bool transparent = !record.isScreenArea() &&
                         (GetWindowLongA(record.window(), GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
      if (!transparent) obscured.addIntersection(r, &hosted);
      if (record.window() == foreground) foregroundNotShared = &record;
    }
  }
  obscured.excludeFrom(&hosted);

  noDraw_.setToRect(0, 0, 0, 0);
  bool foregroundIsTopShared = false;
  if (topShared) {
    foregroundIsTopShared = topShared->window() == foreground;
    if (!overpaint) {
      noDraw_.addIntersection(screen_.toViewer(topShared->rect()), &obscured);
      noDraw_.excludeFrom(&obscured);
    }
  }
  hosted_.setToRect(0, 0, 0, 0);
  hosted.addTo(&hosted_);
  obscured_.setToRect(0, 0, 0, 0);
  obscured.addTo(&obscured_);

  RegionUpdate update;
  // Reported once, on the change. A foreground window below the lowest shared one was not walked,
  // so it yields no report; the pointers refer to the caller's records.
  if (foregroundWasTopShared_ && !foregroundIsTopShared && topShared && foregroundNotShared) {
    update.topShared = topShared;
    update.foregroundNotShared = foregroundNotShared;
  }
  foregroundWasTopShared_ = foregroundIsTopShared;
  return update;
}
