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

// The keyboard thread's caret as the platform reports it (in its window's client coordinates).
struct CaretPlace {
  HWND window = nullptr;
  RECT rect{};
  bool operator==(const CaretPlace& other) const {
    return window == other.window && EqualRect(&rect, &other.rect);
  }
};

// The caret of the foreground window's thread; an empty place when it has none. A few platform
// calls, cheap enough for every tick.
CaretPlace readCaretPlace();

// The band around caret and, when click, the window under `at` (screen coordinates).
InputFocusRects readInputFocus(const CaretPlace& caret, bool click, POINT at);
