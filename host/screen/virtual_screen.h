// The virtual screen: the rectangle around every monitor, in the platform's screen coordinates,
// where the primary monitor's top-left is (0, 0) and a monitor left of or above it gives the
// virtual screen a negative origin. Viewers see the whole virtual screen with its top-left at
// (0, 0), so every coordinate that crosses between the screen and the viewers (regions and
// rectangles sent, grabs, layered-window bounds, pointer positions, injected clicks) goes through
// toViewer or toScreen, once. A plain value: read on any thread, copied freely.
#pragma once

#include <windows.h>

#include "../regions/xrect.h"

struct VirtualScreen {
  int x = 0;  // origin: the left and top of the virtual screen in screen coordinates
  int y = 0;
  int width = 0;
  int height = 0;
  int monitors = 1;

  // As the platform reports it now. With fewer than two monitors the primary screen is the whole
  // virtual screen.
  static VirtualScreen current() {
    VirtualScreen screen;
    screen.monitors = GetSystemMetrics(SM_CMONITORS);
    if (screen.monitors < 2) {
      screen.width = GetSystemMetrics(SM_CXSCREEN);
      screen.height = GetSystemMetrics(SM_CYSCREEN);
    } else {
      screen.x = GetSystemMetrics(SM_XVIRTUALSCREEN);
      screen.y = GetSystemMetrics(SM_YVIRTUALSCREEN);
      screen.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
      screen.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    return screen;
  }

  POINT toViewer(POINT p) const { return POINT{p.x - x, p.y - y}; }
  POINT toScreen(POINT p) const { return POINT{p.x + x, p.y + y}; }
  XRect toViewer(const RECT& r) const {
    return XRect(r.left - x, r.top - y, r.right - x, r.bottom - y);
  }
  XRect toScreen(const RECT& r) const {
    return XRect(r.left + x, r.top + y, r.right + x, r.bottom + y);
  }
  // The whole virtual screen, in screen coordinates.
  XRect screenRect() const { return XRect(x, y, x + width, y + height); }

  friend bool operator==(const VirtualScreen&, const VirtualScreen&) = default;
};
