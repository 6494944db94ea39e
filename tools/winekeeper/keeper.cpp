// Holds one message-only window for the length of a Wine session, so that the window station and
// the desktop stay up between test programs and each program that creates a window starts fast.
#include <windows.h>

int main() {
  HWND window = CreateWindowExA(0, "STATIC", "pellix-wine-keeper", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) return 1;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  DestroyWindow(window);
  return 0;
}
