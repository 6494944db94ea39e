// The panel's menu thread: a hidden window that tracks the context menu and runs the modal
// pieces started from it, so that the host's application thread never waits on them.
#pragma once

#include <windows.h>

#include "hosting_contract.h"

enum PanelMessage : UINT {
  HPM_SHOW_MENU = WM_APP,       // popup menu, 0
  HPM_CLOSE = WM_APP + 1,       // 0, panel whose notice to close; ends the thread
  HPM_SHARE_APP = WM_APP + 2,   // command id (a share-application one or IDM_SHARE_SSA), panel
  HPM_APP_SHARED = WM_APP + 3,  // panel, shared window
};

inline constexpr char kMenuWindowClass[] = "ZELT Hosting Menu";

// Starts the menu thread for host; the handle of the thread, or null (reported) when it could
// not start.
HANDLE startMenuThread(HCHIInterface* host);
