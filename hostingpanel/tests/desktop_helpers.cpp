/*
 * Lets a test act on the real desktop and see what came of it. Input goes through SendInput or
 * posted messages and takes effect later, so the helpers pause briefly or poll while pumping the
 * calling thread's messages. Window searches accept visible windows only and return the first
 * match.
 */
#include "desktop_helpers.h"

#include <cstring>

// Runs at least one pass, so 0 empties the queue once without sleeping. The signed difference of
// tick counts stays right when the counter wraps to zero.
void pumpFor(int milliseconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  MSG message;
  do {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (milliseconds > 0) Sleep(5);
  } while (static_cast<int>(end - GetTickCount()) > 0);
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  for (;;) {
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // 0.
    if (done()) return true;
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    pumpFor(10);
  }
}

HWND findPopupMenuWindow() {
  HWND menu = FindWindowA("#32768", nullptr);
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}

std::vector<MenuItem> readMenu(HMENU menu) {
  std::vector<MenuItem> items;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // Starts empty, so an entry without a string gives an empty text; longer texts are cut to 255
    // bytes.
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_DATA;
    info.dwTypeData = text;
    info.cch = sizeof(text);
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
    items.push_back({info.wID, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_GRAYED) != 0,
                     (info.fState & MFS_CHECKED) != 0, info.hSubMenu != nullptr,
                     (info.fType & MFT_MENUBARBREAK) != 0, text, info.dwItemData});
  }
  return items;
}

std::vector<int> menuIds(const std::vector<MenuItem>& items) {
  std::vector<int> ids;
  // A popup entry's id is replaced by -1, so tables need not know the value the system reports for
  // it.
  for (const MenuItem& item : items) ids.push_back(item.popup ? -1 : static_cast<int>(item.id));
  return ids;
}

namespace {
struct Search {
  const char* className;
  // 0 accepts a window of any process; the search by thread uses that, since the thread already
  // narrows it.
  DWORD process;
  HWND found;
};
BOOL CALLBACK findVisibleOfClass(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  char name[64] = {};
  GetClassNameA(window, name, sizeof(name));
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (strcmp(name, search->className) == 0 && IsWindowVisible(window) &&
      (search->process == 0 || process == search->process)) {
    search->found = window;
    // FALSE ends the enumeration, which keeps the first match from being overwritten.
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND findDialogOfThread(DWORD thread) {
  Search search{"#32770", 0, nullptr};
  EnumThreadWindows(thread, findVisibleOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND findProcessWindow(const char* className) {
  Search search{className, GetCurrentProcessId(), nullptr};
  EnumWindows(findVisibleOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void moveMouseTo(int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute input spans 0 to 65535 over the primary screen: at a width of 1920, x = 1919 becomes
  // 65535.
  input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof(input));
  Sleep(30);
}

void mouseButton(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof(input));
  Sleep(30);
}

void clickAt(int x, int y, bool doubleClick) {
  SetCursorPos(x, y);
  moveMouseTo(x, y);
  // Each press and release pauses 30 ms, so the second press follows the first after about 60 ms,
  // well within the usual double-click time.
  for (int i = 0; i < (doubleClick ? 2 : 1); ++i) {
    mouseButton(true);
    mouseButton(false);
  }
}

void pressKey(WORD key) {
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = key;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
  Sleep(30);
}

void closePopupMenu() {
  HWND menu = findPopupMenuWindow();
  if (!menu) return;
  // One Escape closes only the innermost level, so the second is there for the parent of an open
  // submenu.
  PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  waitUntil([] { return findPopupMenuWindow() == nullptr; }, 2000);
}
