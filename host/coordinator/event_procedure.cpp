// The hidden window's messages and the hosting menu's commands (application thread).
#include <cstring>
#include <memory>

#include "../entry/conf_parameters.h"
#include "../entry/critical_section_lock.h"
#include "../entry/host_entry.h"
#include "coordinator_sites.h"
#include "hcm_messages.h"
#include "hosting_coordinator.h"

namespace {

// True when [address, address + size) is committed, readable memory of this process.
bool isReadable(const void* address, size_t size) {
  MEMORY_BASIC_INFORMATION info{};
  // VirtualQuery returns 0 when it cannot describe the address. Reserved and free pages are turned
  // away here, since only committed pages can be read.
  if (!VirtualQuery(address, &info, sizeof(info)) || info.State != MEM_COMMIT) return false;
  const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  // PAGE_GUARD is a modifier set beside a readable protection, so it needs its own test: the first
  // touch of such a page raises an exception.
  if (!(info.Protect & readable) || (info.Protect & PAGE_GUARD)) return false;
  // The query describes one run of pages with equal attributes, so the whole range must end inside
  // that run. 16 bytes starting 8 bytes before its end are refused, even if the next run is
  // readable too.
  auto end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
  return static_cast<const char*>(address) + size <= end;
}

}  // namespace

// Dispatches under the engine's lock, held until the handler returns. Handlers such as
// notifyWindowListChange take it again, which works because a critical section nests on its own
// thread. The panel is optional, so its cases test for null first.
LRESULT HostingCoordinator::eventWindowProc(HWND window, UINT message, WPARAM first,
                                            LPARAM second) {
  CoordinatorLock lock;
  switch (message) {
    case WM_SETCURSOR:
      if (!panel()) return 0;
      panel()->showCursor();
      // A nonzero result tells Windows that the cursor is set, so default handling does not
      // replace it.
      return 1;
    case WM_COMMAND:
      // A high word of 0 marks a menu choice; an accelerator sends 1 there and is ignored.
      if (HIWORD(first) == 0) onMenuItemSelection(LOWORD(first), second);
      return 0;
    case WM_MENUSELECT:
      // A closing menu reports a null handle. Skipping it keeps the last highlighted entry, which
      // onStopSharingEntry needs when the command arrives.
      if (second) {
        lastMenu_ = reinterpret_cast<HMENU>(second);
        lastMenuItem_ = static_cast<int>(first);
      }
      return 0;
    case WM_INITMENUPOPUP:
      return 0;
    case HCM_BANDWIDTH:
      bandwidth_ = static_cast<int>(first);
      outputManager_->notifyBandwidthChange(bandwidth_);
      return 0;
    case WM_DISPLAYCHANGE:
      onDisplayChange();
      return DefWindowProcA(window, message, first, second);
    case HCM_CONNECTION_STATUS:
      onConnectionStatus(static_cast<int>(first));
      return 0;
    case HCM_USER_EVENT:
      onHostingUserEvent(first, second);
      return 0;
    case HCM_CONF_PARAMETERS:
      onHostingConfParameters(second);
      return 0;
    case HCM_HOSTING_STARTED:
      notifyHostingStarted();
      return 0;
    case HCM_HOSTING_STOPPED:
      notifyHostingStopped();
      return 0;
    case HCM_TASK_LIST_CHANGE:
      // The window tracker is told first, because notifyWindowListChange then reads the window
      // list through it.
      windowTracker_->notifyTaskListChange();
      notifyWindowListChange();
      return 0;
    case HCM_TRANSMIT_DRAIN:
      onTransmitDrain();
      return 0;
    case HCM_TIMER_CALLBACK:
      onTimerCallback(first, second);
      return 0;
    case HCM_SSA_SELECTION:
      onSSASelection(second);
      return 0;
    case HCM_VGP_RECEIVED:
      onHostingMessageReceived(first, second);
      return 0;
    case HCM_IGNORE_CLASS:
    case HCM_IGNORE_CLASS_2:
      onIgnoreClass(first);
      return 0;
    case HCM_APP_SELECTION:
      if (panel()) {
        panel()->appSelectionComplete(reinterpret_cast<void*>(first),
                                      static_cast<HostingAppEventEnum>(second));
      }
      return 0;
    case HCM_APP_SHARED:
      if (panel()) panel()->notifyAppShared(reinterpret_cast<HWND>(first));
      return 0;
    case HCM_SET_OVERPAINT:
      overpaint_ = first != 0;
      if (panel()) panel()->setOverpaintObscured(overpaint_);
      return 0;
    case HCM_SET_REMOTE_CONTROL:
      inputManager_->notifyRemoteControlChange(first != 0);
      return 0;
    case HCM_SHARE_DESKTOP: {
      char title[] = "DESKTOP";
      // These edges reach beyond the desktop on purpose, as shareSSA clips them. The title is a
      // local array because shareSSA takes a non-const char*.
      shareSSA(-kDesktopEdge, -kDesktopEdge, kDesktopEdge, kDesktopEdge, title);
      return 0;
    }
    case HCM_UNSHARE_ALL:
      taskTracker_->removeAll();
      return 0;
    case HCM_QUERY_REMOTE_CONTROL:
      // The answer is the message's result, so the caller has to send this message; a posted one
      // loses it.
      return inputManager_->isRemoteControlPermitted() ? 1 : 0;
    case HCM_SET_DESKTOP_OR_SCREEN:
      if (panel()) panel()->setShareDesktopOrScreen(static_cast<int>(first));
      return 0;
    case HCM_LOCAL_MOUSE:
      onLocalMouse(first, second);
      return 0;
    case HCM_INJECTED_INPUT:
      HostingInputManager::takeInjectedInputNotice();
      // Both halves are signed, as monitors left of or above the primary one have negative
      // coordinates: 0xFFF60014 gives x = -10 and y = 20.
      outputManager_->notifyInputForScan(first != 0, static_cast<int32_t>(second) >> 16,
                                         static_cast<int16_t>(second & 0xFFFF));
      return 0;
    case HCM_LOCAL_KEY:
      outputManager_->notifyInputForScan(false, 0, 0);
      return 0;
    case HCM_LOCAL_INPUT:
    case HCM_LOCAL_INPUT_2:
      outputManager_->notifyInputForScan(false, 0, 0);
      inputManager_->hasLocalControl(true);
      inputManager_->regainLocalControl();
      return 0;
    case HCM_REMOTE_INPUT:
      inputManager_->hasLocalControl(false);
      return 0;
    default:
      return DefWindowProcA(window, message, first, second);
  }
}

// Parts are notified only if refreshScreenConfig returns true, so a display message without that
// result goes no further.
void HostingCoordinator::onDisplayChange() {
  if (regionTracker_->refreshScreenConfig()) notifyScreenConfigChange();
}

void HostingCoordinator::onTimerCallback(WPARAM first, LPARAM second) {
  auto callback = reinterpret_cast<TimerCallback>(first);
  auto* argument = reinterpret_cast<void*>(second);
  // The message carries a bare function address, which is called only once the timer has claimed
  // this callback and argument pair.
  if (periodTimer_.claimPostedCallback(callback, argument)) callback(argument);
}

void HostingCoordinator::onSSASelection(LPARAM second) {
  // The panel posts a pointer to its own rectangle; anything posted to the window from elsewhere
  // must not make the engine read wild memory.
  const auto* rect = reinterpret_cast<const int32_t*>(second);
  if (rect && panel() && isReadable(rect, 4 * sizeof(int32_t))) {
    panel()->ssaSelectionComplete(rect[0], rect[1], rect[2], rect[3]);
  }
}

void HostingCoordinator::onLocalMouse(WPARAM first, LPARAM second) {
  // The pointer position: signed x in the high word, y in the low word. A nonzero first parameter
  // also takes control back.
  const int x = static_cast<int32_t>(second) >> 16, y = static_cast<int16_t>(second & 0xFFFF);
  // The input library does not say whether a button moved: a button down now, or pressed since
  // the last look, makes it a click.
  bool click = false;
  // Reading a key state clears its "pressed since" bit, so all three buttons are read even after
  // one has matched; a press left unread would make a later plain move look like a click.
  for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
    click |= (GetAsyncKeyState(button) & 0x8001) != 0;
  if (click) outputManager_->notifyInputForScan(true, x, y);
  outputManager_->notifyMouseInput(x, y);
  if (first == 0) return;
  outputManager_->notifyInputForScan(false, 0, 0);
  inputManager_->hasLocalControl(true);
  inputManager_->regainLocalControl();
}

void HostingCoordinator::onIgnoreClass(WPARAM atom) {
  windowTracker_->addIgnoredClass(static_cast<ATOM>(atom & 0xFFFF));
}

void HostingCoordinator::onHostingUserEvent(WPARAM first, LPARAM second) {
  if (static_cast<int>(first) != kHostingTrayIconId || !panel()) return;
  // The second parameter is the mouse message on the tray icon. A double click begins with an
  // ordinary button-down, so showInfoWindow runs before executeDefaultCommand.
  switch (second) {
    case WM_LBUTTONDOWN:
      panel()->showInfoWindow();
      break;
    case WM_LBUTTONDBLCLK:
      panel()->executeDefaultCommand();
      break;
    case WM_RBUTTONDOWN:
      panel()->showContextMenu();
      break;
  }
}

void HostingCoordinator::onHostingConfParameters(LPARAM record) {
  // The taken record is owned here and freed on every return path; a null one changes nothing.
  std::unique_ptr<ConfParameters> posted(TakePostedConfParameters(record));
  if (!posted) return;
  // An equal record leaves the stored object in place, so pointers to it stay valid; a different
  // one replaces it with a copy.
  if (!confParameters_ || !confParameters_->isEqual(*posted)) {
    confParameters_ = std::make_unique<ConfParameters>(*posted);
  }
  paramsStored_ = true;
  if (HostingPanel* ui = panel()) {
    const ConfParameters& stored = *confParameters_;
    ui->setDisplayIcon(stored.hideIcon == 0);  // before setResourceDll, which makes the icon
    // The extra byte holds the terminator. This writable copy is freed at the end of the block, so
    // its pointer must not be used after that.
    std::unique_ptr<char[]> resourceDll(new char[stored.resourceDll.size() + 1]);
    memcpy(resourceDll.get(), stored.resourceDll.c_str(), stored.resourceDll.size() + 1);
    ui->setResourceDll(resourceDll.get());
    ui->setViewStatistics(static_cast<int>(stored.viewStatistics));
    ui->setPermitRemoteControl(static_cast<int>(stored.permitRemoteControl));
    // With 24 configured the panel gets the current mode in bits, for example mode 3 gives 24; any
    // other setting gives 0.
    ui->setHostingColorDepth(stored.colorDepth == 24 ? colorMode_ * 8 : 0);
  }
  // These settings apply without a panel too, so they stay outside the block above.
  inputManager_->setDynamicControl(static_cast<int>(posted->dynamicControl));
  taskTracker_->maximizeOnShare = posted->maximizeOnShare != 0;
  taskTracker_->foregroundOnShare = posted->foregroundOnShare != 0;
}

void HostingCoordinator::onMenuItemSelection(int id, LPARAM) {
  HostingPanel* ui = panel();
  switch (id) {
    case IDM_SHARE_APP:
    case IDM_SHARE_APP_2:
      if (ui) ui->shareApp(id);
      break;
    case IDM_SHARE_SSA:
      if (ui) ui->shareSSA();
      break;
    case IDM_SHARE_DESKTOP:
      if (ui) ui->shareDesktop();
      break;
    case IDM_TOGGLE_REMOTE_CONTROL:
      inputManager_->notifyRemoteControlChange();
      break;
    case IDM_TOGGLE_OVERPAINT:
      overpaint_ = !overpaint_;
      if (ui) ui->setOverpaintObscured(overpaint_);
      break;
    case IDM_TOGGLE_STATS:
      if (ui) ui->toggleStatsWindow();
      break;
    case IDM_CLOSE_HOSTING:
      onCloseHostingCommand();
      break;
    case IDM_UNSHARE_ALL:
      unshareAll();
      break;
    case IDM_TOGGLE_COLOR_DEPTH:
      onToggleColorDepth();
      break;
    default:
      // Low ids are the stop-sharing entries, numbered from 1 by menu position; 0 is left out
      // because it would give position -1.
      if (id >= 1 && id < IDM_SHARE_APP) onStopSharingEntry(id);
      break;
  }
}

void HostingCoordinator::onCloseHostingCommand() {
  if (panel()) panel()->closeHosting();
  // Set before unshareAll, so that a packetTransmitComplete from here on posts HCM_DESTROY.
  closing_ = true;
  unshareAll();
}

void HostingCoordinator::onToggleColorDepth() {
  suspendHosting();
  // Swaps modes 1 and 3, that is 8 and 24 bits: 4 - 3 = 1. The change is made between suspending
  // and resuming, so hosting resumes with the new mode.
  colorMode_ = 4 - colorMode_;
  if (panel()) panel()->setHostingColorDepth(colorMode_ * 8);
  resumeHosting();
}

void HostingCoordinator::onStopSharingEntry(int id) {
  // Only the entry the user last highlighted, in the menu it was highlighted in.
  if (id != LOWORD(lastMenuItem_) || !lastMenu_) return;
  MENUITEMINFOA item{};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_DATA;
  // TRUE selects by position, which counts from 0: id 3 reads the entry at position 2.
  if (!GetMenuItemInfoA(lastMenu_, static_cast<UINT>(id - 1), TRUE, &item)) {
    setHCError(static_cast<int>(GetLastError()), kCoordinatorModuleText, kSiteMenuEntryUnreadable);
    return;
  }
  if (panel()) {
    // The entry's item data identifies the application to the panel, by the same call that
    // HCM_APP_SELECTION makes.
    panel()->appSelectionComplete(reinterpret_cast<void*>(item.dwItemData), HostingAppUnshare);
  }
}
