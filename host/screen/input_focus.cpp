/*
 * Turns the caret and a click into at most two screen rectangles. A rectangle counts only when it
 * is not empty, so the valid ones are those below count.
 */
#include "input_focus.h"

namespace {

// The client area of window in screen coordinates; false when it has none.
bool clientOnScreen(HWND window, RECT& out) {
  if (!GetClientRect(window, &out)) return false;
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&out), 2);
  return out.right > out.left && out.bottom > out.top;
}

}  // namespace

CaretPlace readCaretPlace() {
  CaretPlace place;
  HWND foreground = GetForegroundWindow();
  GUITHREADINFO info{};
  // The platform call fails unless the size is filled in first.
  info.cbSize = sizeof(info);
  if (foreground && GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info) &&
      info.hwndCaret) {
    place.window = info.hwndCaret;
    place.rect = info.rcCaret;
  }
  return place;
}

InputFocusRects readInputFocus(const CaretPlace& place, bool click, POINT at) {
  InputFocusRects found;
  RECT caret = place.rect;
  RECT client;
  const int height = caret.bottom - caret.top;
  if (place.window && height > 0 && clientOnScreen(place.window, client)) {
    MapWindowPoints(place.window, nullptr, reinterpret_cast<POINT*>(&caret), 2);
    // A caret from 100 to 116 is 16 high, so the band runs from 84 to 132 before it is cut to the
    // client area.
    RECT band{client.left, caret.top - height, client.right, caret.bottom + height};
    // Without an overlap count stays, and the click below reuses the slot.
    if (IntersectRect(&found.rects[found.count], &band, &client)) ++found.count;
  }
  if (click) {
    HWND under = WindowFromPoint(at);
    if (under && GetWindowRect(under, &found.rects[found.count]) &&
        !IsRectEmpty(&found.rects[found.count])) {
      ++found.count;
    }
  }
  return found;
}
