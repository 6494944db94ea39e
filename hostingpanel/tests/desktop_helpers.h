// Driving the desktop as a person would: waiting for windows, reading menus, real mouse and
// keyboard input.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

void pumpFor(int milliseconds);
// Pumps this thread's messages until done() or the time is up.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 3000);

// The visible popup menu window ("#32768"), or null.
HWND findPopupMenuWindow();
struct MenuItem {
  UINT id;
  bool separator, greyed, checked, popup, columnBreak;
  std::string text;
  ULONG_PTR data;
};
std::vector<MenuItem> readMenu(HMENU menu);
// Ids as the test tables write them: separators by their id, the popup as -1.
std::vector<int> menuIds(const std::vector<MenuItem>& items);

// A visible dialog ("#32770") of the given thread, or null.
HWND findDialogOfThread(DWORD thread);
// A visible window of the given class in this process, or null.
HWND findProcessWindow(const char* className);

// Real input, as the user would give it.
void moveMouseTo(int x, int y);
void clickAt(int x, int y, bool doubleClick = false);
void mouseButton(bool down);
void pressKey(WORD key);

// Ends a tracked popup menu, if one shows.
void closePopupMenu();
