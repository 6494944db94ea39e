// How every window and dialog of the panel reaches the object it belongs to: the object's pointer
// is given at creation (CreateWindowEx's lpCreateParams, DialogBoxParam's or CreateDialogParam's
// lParam), kept in the window's user data, and every later message goes to the object's member.
// The thread that owns the window calls these; the object must outlive the window, or unbind it.
#pragma once

#include <windows.h>

namespace panel {

// Window procedure of a class whose windows belong to T objects: T::onWindowMessage(window,
// message, wParam, lParam) handles every message from WM_NCCREATE on; messages before it go to
// the default procedure.
template <class T>
LRESULT CALLBACK boundWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(second);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!owner) return DefWindowProcA(window, message, first, second);
  LRESULT result = owner->onWindowMessage(window, message, first, second);
  if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  return result;
}

// Dialog procedure of a dialog that belongs to a T object: T::onDialogMessage(dialog, message,
// wParam, lParam) handles every message from WM_INITDIALOG on.
template <class T>
INT_PTR CALLBACK boundDialogProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, second);
  auto* owner = reinterpret_cast<T*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (!owner) return FALSE;
  INT_PTR result = owner->onDialogMessage(dialog, message, first, second);
  if (message == WM_NCDESTROY) SetWindowLongPtrA(dialog, DWLP_USER, 0);
  return result;
}

// Cuts a window off from its object: its later messages get default processing. For an object
// that goes while its window stays (a window of another thread that could not be destroyed).
inline void unbindWindow(HWND window) {
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
}
inline void unbindDialog(HWND dialog) {
  SetWindowLongPtrA(dialog, DWLP_USER, 0);
}

}  // namespace panel
