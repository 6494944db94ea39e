// The context menu's twelve entries and the rules that pick, grey and check them.
#pragma once

#include <windows.h>

#include <vector>

struct ContextMenuState {
  bool hostingStarted = false;
  bool ssaDefined = false;    // a screen area or the desktop is shared
  bool ssaIsDesktop = false;  // ... and its title is the desktop's
  bool shareDesktopOrScreen = false;
  bool permitRemoteControl = false;  // the command may be offered
  bool remoteControlPermitted = false;
  bool viewStatistics = false;
  bool statisticsOpen = false;
  bool overpaintObscured = true;
  int colorDepth = 8;
};

struct ContextMenuEntry {
  enum Kind { kCommand, kSubmenu, kSeparator };
  Kind kind;
  int stringId;   // 0 for a separator
  int commandId;  // 16000 + table position for a separator; 0 for the submenu
  bool greyed;
  bool checked;
};

// The entries to show, in order, with the separator rule applied: never a separator first, last
// or twice in a row.
std::vector<ContextMenuEntry> contextMenuEntries(const ContextMenuState& state);
