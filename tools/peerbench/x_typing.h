// Typing as a person does: key events made in the X server by xdotool (XTest), which Wine takes
// as real keyboard input (the input library's hook sees them as not injected) and hands to the
// foreground window. The moment of each key press is the moment the X server delivers it to the
// window with the input focus, read on a connection of this program's own that listens there.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XTyping {
 public:
  XTyping();
  ~XTyping();
  XTyping(const XTyping&) = delete;
  XTyping& operator=(const XTyping&) = delete;

  // Opens $DISPLAY; false (with the reason) when it cannot.
  bool open(std::string* error);
  // Types `text` (letters, digits, spaces) into the window with the X input focus, a key every
  // gapMs, through one xdotool run; true once every key press reached that window, with the
  // moments of the presses (ns since 1970, CLOCK_REALTIME) in *pressedAt.
  bool type(const std::string& text, int gapMs, std::vector<int64_t>* pressedAt,
            std::string* error);

 private:
  struct X;
  std::unique_ptr<X> x_;
};
