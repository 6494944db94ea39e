// A screen rectangle: pixels with left <= x < right and top <= y < bottom. It is the platform's
// rectangle record, so it goes wherever a RECT is expected and the reverse.
#pragma once

#include <windows.h>

struct XRect : RECT {
  XRect() : RECT{0, 0, 0, 0} {}
  XRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
};
static_assert(sizeof(XRect) == sizeof(RECT));
