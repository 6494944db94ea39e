// Module-wide pieces of the add-in controls' stand-in server: live object count, the type
// library and the control window class.
#pragma once

#include <oaidl.h>
#include <windows.h>

namespace standin {

HMODULE moduleHandle() noexcept;

// The child window a control draws itself into; its GWLP_USERDATA is the painter.
struct Painter {
  virtual void paint(HDC dc, const RECT& client) = 0;
};
HWND createControlWindow(HWND parent, const RECT& rect, Painter* painter) noexcept;

}  // namespace standin
