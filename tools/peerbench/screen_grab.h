// The X display's own pixels, read by the benchmark itself (MIT-SHM GetImage of the root window):
// what every viewer's picture is compared with. The X server's damage reports tell when the
// screen has stopped changing, so that it is read once, when still, rather than polled while the
// servers under test read it too.
#pragma once

#include <memory>
#include <string>

#include "picture_watch.h"

class ScreenGrab {
 public:
  ScreenGrab();
  ~ScreenGrab();
  ScreenGrab(const ScreenGrab&) = delete;
  ScreenGrab& operator=(const ScreenGrab&) = delete;

  // Opens $DISPLAY; false (with the reason) when it cannot, or its root is not 24-bit true colour
  // in 32-bit pixels.
  bool open(std::string* error);
  int width() const;
  int height() const;
  // The whole screen now.
  Picture grab();
  // Forgets the damage reported so far.
  void forgetDamage();
  // Waits until nothing has been drawn on the screen for stillMs (true), at most maxMs (false);
  // with afterDrawing, only once something has been drawn since the damage was last forgotten.
  bool waitUntilStill(int stillMs, int maxMs, bool afterDrawing = false);

 private:
  struct X;
  std::unique_ptr<X> x_;
};
