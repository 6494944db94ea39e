// The panel's menu thread: a hidden window that tracks the context menu and runs the modal
// pieces started from it, so that the host's application thread never waits on them. Started
// and stopped by the panel on the host's thread; its window's messages run on the thread itself.
#pragma once

#include <windows.h>

#include "hosting_contract.h"
#include "win/handles.h"

enum PanelMessage : UINT {
  HPM_SHOW_MENU = WM_APP,       // popup menu, 0
  HPM_CLOSE = WM_APP + 1,       // 0, panel whose notice to close; ends the thread
  HPM_SHARE_APP = WM_APP + 2,   // command id (a share-application one or IDM_SHARE_SSA), panel
  HPM_APP_SHARED = WM_APP + 3,  // panel, shared window
};

inline constexpr char kMenuWindowClass[] = "ZELT Hosting Menu";

class MenuThread {
 public:
  // What the thread keeps of its host: the host's window is read once, so that the thread never
  // calls into a host that is being destroyed.
  explicit MenuThread(HCHIInterface* host);
  MenuThread(const MenuThread&) = delete;
  MenuThread& operator=(const MenuThread&) = delete;

  // Starts the thread and waits (bounded) until its window exists and the host has been told of
  // its class; false (reported) when it could not start.
  bool start();
  // After HPM_CLOSE went to the window: waits up to ms for the thread to end, handling messages
  // sent to the calling thread meanwhile. True when it ended.
  bool waitForEnd(DWORD ms);
  HANDLE handle() const { return thread_.get(); }

  // The menu window's messages (window_binding.h).
  LRESULT onWindowMessage(HWND window, UINT message, WPARAM first, LPARAM second);

 private:
  static DWORD WINAPI threadMain(LPVOID self);
  DWORD run();
  void showPopup(HWND menuWindow, HMENU popup);
  void report(int site);

  HCHIInterface* host_;
  HWND hostWindow_;
  win::ScopedHandle ready_;  // set once the window exists and the host knows its class
  win::ScopedHandle thread_;
};
