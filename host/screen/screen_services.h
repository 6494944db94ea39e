// What the output manager and the pointer tracker need of the rest of the engine while a tick
// runs. The coordinator implements it with a small adapter; tests stub it. Called on the
// application thread inside the engine's lock.
#pragma once

#include <windows.h>

#include "../regions/region.h"
#include "virtual_screen.h"

// The screen as the scanner and the output manager see it for one tick. Everything but the
// virtual screen's origin is in viewer coordinates.
struct ScreenFacts {
  int width = 0;  // the virtual screen's size
  int height = 0;
  int bitsPerPixel = 0;
  int colourMode = 0;  // bytes per pixel the viewers asked for (1 or 3)
  int osVersion = 0;   // the engine's platform code (0x250: Windows 2000 and later)
  bool layeredWindowVisible = false;
  XRect layeredBounds;
  VirtualScreen screen;  // where the viewers' (0, 0) lies on the screen
};

class ScreenServices {
 public:
  virtual ~ScreenServices() = default;
  // Brings the window list, the shared tasks and the task list up to date.
  virtual void checkForChanges() = 0;
  // Copies of the region tracker's regions, brought up to date first when stale.
  virtual void retrieveHostedRegion(Region* target) = 0;
  virtual void retrieveObscuredRegion(Region* target) = 0;
  virtual void retrieveNoDrawRegion(Region* target) = 0;
  virtual ScreenFacts retrieveScreenFacts() = 0;
  // For the pointer tracker.
  virtual bool isWindowTaskTracked(HWND window) = 0;
  virtual bool isPointInHostedRegion(int x, int y) = 0;
  // The local user or a viewer acted: windows may be moving.
  virtual void noteScreenActivity() {}
};
