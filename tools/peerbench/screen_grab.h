// The X display's own pixels, read by the benchmark itself (MIT-SHM GetImage of the root window):
// what every viewer's picture is compared with.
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

 private:
  struct X;
  std::unique_ptr<X> x_;
};
