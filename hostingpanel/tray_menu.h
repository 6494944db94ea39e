// The notification-area icon and the context menu it opens: the icon record, the loaded menu
// template and the stop-sharing popup. Host's threads; the menu thread only tracks the menu.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "context_menu.h"
#include "panel_state.h"
#include "win/handles.h"

class AppList;

class TrayMenu {
 public:
  static constexpr int kMenuTextSize = 128;

  explicit TrayMenu(panel::ErrorReporter report) : report_(report) {}
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;
  ~TrayMenu();

  // Fills the icon record for hostWindow from resources; when both the icon and the tip are
  // there, loads the menu and, with showIcon, adds the icon to the notification area. False when
  // the icon or the tip is missing: then there is neither icon nor menu.
  bool load(HMODULE resources, HWND hostWindow, bool showIcon);
  void removeIcon();
  // Rebuilds the context menu: the entries state asks for, texts from resources, the stop-sharing
  // popup filled by appList.
  void build(const ContextMenuState& state, HMODULE resources, AppList* appList);
  // For a menu thread that would not end: the menus stay, as it may still track them.
  void abandonMenus();

  HMENU contextMenu() const { return contextMenu_; }
  HMENU menu() const { return menu_.get(); }
  HMENU unshareMenu() const { return unshareMenu_.get(); }
  HICON icon() const { return icon_.get(); }
  bool isIconShown() const { return iconShown_; }
  const NOTIFYICONDATAA& record() const { return record_; }

 private:
  panel::ErrorReporter report_;
  NOTIFYICONDATAA record_{};
  win::ScopedIcon icon_;
  win::ScopedMenu menu_;
  HMENU contextMenu_ = nullptr;  // part of menu_
  win::ScopedMenu unshareMenu_;  // entry 5's popup; owned here, lent to the context menu
  bool iconShown_ = false;
};
