#include "input_focus.h"

namespace {

// The client area of window in screen coordinates; false when it has none.
bool clientOnScreen(HWND window, RECT& out) {
  if (!GetClientRect(window, &out)) return false;
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&out), 2);
  return out.right > out.left && out.bottom > out.top;
}

}  // namespace

InputFocusRects readInputFocus(bool click, POINT at) {
  InputFocusRects found;
  HWND foreground = GetForegroundWindow();
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (foreground && GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info) &&
      info.hwndCaret) {
    RECT caret = info.rcCaret;
    RECT client;
    const int height = caret.bottom - caret.top;
    if (height > 0 && clientOnScreen(info.hwndCaret, client)) {
      MapWindowPoints(info.hwndCaret, nullptr, reinterpret_cast<POINT*>(&caret), 2);
      RECT band{client.left, caret.top - height, client.right, caret.bottom + height};
      if (IntersectRect(&found.rects[found.count], &band, &client)) ++found.count;
    }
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
