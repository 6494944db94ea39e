// Where keyboard or mouse input just went, for the scan that follows it: the caret of the thread
// that has the keyboard, with a text line above and below it (a typed character lands beside the
// caret, a wrapped word on the next line), across the caret window's client area; after a click
// also the window under the pointer. Screen coordinates. Read on the application thread when the
// tick runs, by which time the application has moved its caret.
#pragma once

#include <windows.h>

struct InputFocusRects {
  RECT rects[2]{};
  int count = 0;
};

// click: a mouse button went down or up at `at` (screen coordinates).
InputFocusRects readInputFocus(bool click, POINT at);
