// The monitor's main loop: a hidden top-level window titled "Pellix Monitor 7" that answers the
// registered message "StartMonitor", and the message loop of the calling thread. Closing the
// window ends the loop, as the real monitor's Exit command does.
#include "call_log.h"
#include "monitor_classes.h"

namespace {

UINT gStartMonitorMessage = 0;

LRESULT CALLBACK monitorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == gStartMonitorMessage && message != 0) {
    pxaddin::recordCall(L"StartMonitor");
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int PXClientWinMain(bool embedding) {
  pxaddin::recordCall(L"PXClientWinMain embedding=%d", embedding ? 1 : 0);
  gStartMonitorMessage = RegisterWindowMessageW(L"StartMonitor");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = monitorWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"PellixMonitorStandIn";
  RegisterClassW(&windowClass);
  HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, L"Pellix Monitor 7", WS_OVERLAPPEDWINDOW, 0, 0,
                      200, 80, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 1;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (IsWindow(window)) DestroyWindow(window);
  pxaddin::recordCall(L"PXClientWinMain returns %d", static_cast<int>(message.wParam));
  return static_cast<int>(message.wParam);
}
