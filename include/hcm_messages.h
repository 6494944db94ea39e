// Private messages of the host's hidden application window and the hosting menu's command
// identifiers. The numbers cross module boundaries (host, HostingPanel, the input library, the
// Java client through ExternalRequest): never renumber them.
#pragma once

enum HostingMessage : unsigned {
  HCM_BANDWIDTH = 0x8001,          // bandwidth, 0
  HCM_CONNECTION_STATUS = 0x8002,  // status 0-3, connection type
  HCM_USER_EVENT = 0x8003,         // 57, tray mouse notification code
  HCM_CONF_PARAMETERS = 0x8004,    // 0, ConfParameters*
  HCM_APP_SELECTION = 0x8005,      // window or 0, HostingAppEventEnum
  HCM_HOSTING_STARTED = 0x8007,
  HCM_HOSTING_STOPPED = 0x8008,
  HCM_TASK_LIST_CHANGE = 0x8009,
  HCM_TRANSMIT_DRAIN = 0x800A,
  HCM_TIMER_CALLBACK = 0x800B,      // callback, its argument
  HCM_SSA_SELECTION = 0x800C,       // 0, pointer to left, top, right, bottom
  HCM_VGP_RECEIVED = 0x800D,        // length, inbound message
  HCM_IGNORE_CLASS = 0x800E,        // class atom, 0
  HCM_APP_SHARED = 0x800F,          // top-level window, 0
  HCM_SET_OVERPAINT = 0x8010,       // bool, 0
  HCM_SET_REMOTE_CONTROL = 0x8011,  // bool, 0
  HCM_UNSHARE_ALL = 0x8012,
  HCM_SHARE_DESKTOP = 0x8013,
  HCM_QUERY_REMOTE_CONTROL = 0x8014,  // returns 1 when remote control is permitted
  HCM_DESTROY = 0x8015,
  HCM_SET_DESKTOP_OR_SCREEN = 0x8016,  // integer, 0
  HCM_LOCAL_INPUT = 0x8020,
  HCM_LOCAL_MOUSE = 0x8023,    // take control too, x << 16 | y
  HCM_LOCAL_INPUT_2 = 0x8024,  // same meaning as HCM_LOCAL_INPUT
  HCM_REMOTE_INPUT = 0x8027,
  HCM_IGNORE_CLASS_2 = 0x8028,  // same meaning as HCM_IGNORE_CLASS
  // Beside the numbers above, two that only the engine's own threads and the input library post;
  // each only makes the screen be scanned sooner, so an engine or library without them works
  // as before, a little later.
  // The input thread injected a viewer's key press (first parameter 0) or mouse button (1; the
  // point in screen coordinates, x << 16 | y): one waits at most, until the window takes it
  // (HostingInputManager::takeInjectedInputNotice).
  HCM_INJECTED_INPUT = 0x8030,
  // The local user pressed a key (first parameter: the virtual key). Unlike HCM_LOCAL_INPUT it
  // does not take control back, so the library may post it for every key.
  HCM_LOCAL_KEY = 0x8031,
};

// The tray icon's identifier: first parameter of HCM_USER_EVENT.
inline constexpr int kHostingTrayIconId = 57;

// Menu commands (low word of WM_COMMAND's first parameter).
enum HostingMenuCommand : int {
  IDM_SHARE_APP = 15000,
  IDM_SHARE_APP_2 = 15005,
  IDM_SHARE_SSA = 15010,
  IDM_SHARE_DESKTOP = 15012,
  IDM_TOGGLE_REMOTE_CONTROL = 15015,
  IDM_TOGGLE_OVERPAINT = 15016,
  IDM_TOGGLE_STATS = 15018,
  IDM_CLOSE_HOSTING = 15020,
  IDM_UNSHARE_ALL = 15040,
  IDM_TOGGLE_COLOR_DEPTH = 15052,
  IDM_SEPARATOR_BASE = 16000,  // 16000 + position of a separator
};

// Connection states (NotifyConnectionStatus).
enum ConnectionStatus : int {
  kConnected = 0,
  kDisconnected = 1,
  kReconnecting = 2,
  kReconnected = 3,
};
