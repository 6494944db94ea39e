/*
 * Under Wine, warps the cursor to a neighbouring pixel and back, first recording both points so
 * that an echo cannot arrive before it is known.
 */
#include "pointer_warp.h"

#include <windows.h>

namespace remoteinput {

namespace {
bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

PointerWarp::PointerWarp() : needed_(runningUnderWine()) {}

void PointerWarp::hold(int x, int y, uint32_t nowMs) {
  if (!needed_) return;
  // For x = 300 the neighbour is 299; at x = 0 it is 1, which avoids stepping to -1.
  int neighbour = x > 0 ? x - 1 : x + 1;
  echoes_.warped(neighbour, y, nowMs);
  echoes_.warped(x, y, nowMs);
  SetCursorPos(neighbour, y);
  SetCursorPos(x, y);
}

}  // namespace remoteinput
