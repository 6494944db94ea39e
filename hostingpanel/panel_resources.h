// Names and numbers under which the panel asks the resource library for its texts, pictures,
// menu and dialogs. The resource library's script includes this header too.
#pragma once

#define HPR_ICON "APPHOST_ICON"
#define HPR_SELAPP_CURSOR "APPHOST_SELAPP_CURSOR"
#define HPR_SELSSA_CURSOR1 "APPHOST_SELSSA_CURSOR1"
#define HPR_SELSSA_CURSOR2 "APPHOST_SELSSA_CURSOR2"
#define HPR_MENU 10000
#define HPR_STATS_DLG "APP_STATS_DLG"
#define HPR_SHARED_DLG "APP_SHARED_DLG"
#define HPR_LIST_DLG "APP_LIST_DLG"
#define HPR_LIST_BOX 20000

// Strings, with the room the panel gives each (characters, without the terminator).
#define HPR_STR_TIP 5000             // 63: notification-area tip
#define HPR_STR_SHARE_APP 5005       // 127: share by pointing
#define HPR_STR_SHARE_APP_2 5006     // 127: share from the list
#define HPR_STR_UNSHARE_MENU 5010    // 127: stop-sharing submenu
#define HPR_STR_SSA_TITLE 5020       // 63: title of a shared screen area
#define HPR_STR_DESKTOP_TITLE 5025   // 63: title of the shared desktop
#define HPR_STR_REMOTE_CONTROL 5050  // 127
#define HPR_STR_OVERPAINT 5055       // 127
#define HPR_STR_UNTITLED 5060        // 63: name of a window without title
#define HPR_STR_STATISTICS 5070      // 127
#define HPR_STR_SHELL_TITLE 5080     // 31: title of the desktop shell's window
#define HPR_STR_NOTICE_PREFIX 5090   // 23: in front of the shared window's title
#define HPR_STR_CONTINUATION 5100    // 5: appended to a shortened title
#define HPR_STR_UNSHARE_ALL 5110     // 127
#define HPR_STR_SHARE_SSA 5120       // 127
#define HPR_STR_SHARE_DESKTOP 5130   // 127
#define HPR_STR_COLOR_DEPTH 5145     // 127
