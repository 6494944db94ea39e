// A screen rectangle: pixels with left <= x < right and top <= y < bottom. On Windows it is the
// platform's rectangle record, so it goes wherever a RECT is expected and the reverse; the
// native build has the same four 32-bit fields in the same order.
#pragma once

#ifdef _WIN32
#include <windows.h>

struct XRect : RECT {
  XRect() : RECT{0, 0, 0, 0} {}
  XRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
};
static_assert(sizeof(XRect) == sizeof(RECT));
#else
#include <cstdint>

struct XRect {
  XRect() = default;
  XRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
static_assert(sizeof(XRect) == 16);
#endif
