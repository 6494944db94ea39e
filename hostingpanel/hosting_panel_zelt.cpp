#include "hosting_panel_zelt.h"

#include <cstdio>
#include <cstring>

#include "hcm_messages.h"
#include "hosting_window.h"
#include "menu_thread.h"
#include "panel_drawing.h"
#include "panel_resources.h"
#include "panel_sites.h"
#include "panel_state.h"
#include "registry_names.h"
#include "registry_settings.h"

using namespace panel::sites;

namespace {

constexpr char kDefaultResourceDll[] = "HostingPanelRes.dll";
// The host clips this to the virtual screen: the whole desktop, monitors left of or above the
// primary included.
constexpr int kDesktopExtent = 32000;

// A resource library is named by the conference; only a plain file name beside the panel is
// taken, never a path that leads elsewhere.
bool isPlainFileName(const char* name) {
  // These two names contain no separator, so the character test below would let them through
  // although they name directories.
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  // The colon is refused along with both slashes because it can introduce a drive letter.
  return strpbrk(name, "\\/:") == nullptr;
}

}  // namespace

HostingPanelZELT::HostingPanelZELT(HCHIInterface* host) : host_(host) {
  panel::livingPanel = this;
  statsPen_.reset(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_ACTIVECAPTION)));
  // System colour brushes belong to Windows and must not be deleted, so they are kept as plain
  // handles, unlike the pen and the font.
  captionBrush_ = GetSysColorBrush(COLOR_ACTIVECAPTION);
  faceBrush_ = GetSysColorBrush(COLOR_BTNFACE);
  statsFont_.reset(CreateFontA(6, 0, 0, 0, 300, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg"));
}

HostingPanelZELT::~HostingPanelZELT() {
  // Cleared before anything is destroyed: StatsDlgProc and SharedDlgProc compare their stored
  // pointer with this one, so messages arriving from here on no longer reach the panel's members.
  panel::livingPanel = nullptr;
  statsPen_.reset();
  statsFont_.reset();
  noticeFont_.reset();
  if (statsWindow_) {
    HWND stats = statsWindow_;
    statsWindow_ = nullptr;
    if (!DestroyWindow(stats)) report(kSiteDestroyStats);
  }
  panel::MenuThreadState& state = panel::menuThread();
  // Withdraws a request still waiting for the menu window, so a window that comes up during
  // shutdown finds no menu to show.
  state.contextMenuRequested = false;
  // Read once, so that the two ways of stopping the thread exclude each other: HPM_CLOSE if its
  // window exists, WM_QUIT to the thread itself if it does not.
  HWND menuWindow = state.menuWindow.load();
  if (menuThread_ && menuWindow &&
      !PostMessageA(menuWindow, HPM_CLOSE, 0, reinterpret_cast<LPARAM>(this))) {
    report(kSitePostClose);
  }
  if (iconShown_) {
    if (!Shell_NotifyIconA(NIM_DELETE, &trayIcon_)) report(kSiteRemoveIcon);
    iconShown_ = false;
  }
  bool threadEnded = true;
  if (menuThread_) {
    if (!menuWindow) {
      // The thread has not made its window yet: its loop ends with the first quit it sees.
      PostThreadMessageA(state.threadId.load(), WM_QUIT, 0, 0);
    }
    // The menu thread may send to windows of this thread (a dialog owned by the host's window
    // enables and disables it), so those messages are handled while waiting.
    DWORD deadline = GetTickCount() + kMenuThreadWaitMs;
    HANDLE thread = menuThread_.get();
    threadEnded = false;
    for (;;) {
      DWORD now = GetTickCount();
      // The signed difference survives the tick counter's wrap: with the deadline at 5 and now at
      // 0xFFFFFFFB, 10 ms are left. Once now is 3 past the deadline the difference is -3, and the
      // wait becomes 0.
      DWORD left = static_cast<int>(deadline - now) > 0 ? deadline - now : 0;
      DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
      if (result == WAIT_OBJECT_0) {
        threadEnded = true;
        break;
      }
      // The value one above WAIT_OBJECT_0 means a sent message is waiting. Anything else here is a
      // timeout or a failure, and both end the wait with the thread counted as still running.
      if (result != WAIT_OBJECT_0 + 1) break;
      MSG message;
      // Peeking is what makes Windows deliver the pending sent messages to their window
      // procedures. Posted messages stay in the queue for the normal message loop.
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (!threadEnded) {
      report(kSiteMenuThreadEnd);
      // The thread still runs code of this library and uses the menus and the selection
      // objects: keep them all rather than pull them from under it.
      HMODULE pinned = nullptr;
      // Pinning keeps this library loaded until the process ends, so the thread's code stays
      // mapped even if the host unloads the panel. The objects released below are given up on
      // purpose, and the later resets then find nothing to free.
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(&panel::ownModule), &pinned);
      (void)menu_.release();
      (void)unshareMenu_.release();
      (void)appList_.release();
      (void)appPointer_.release();
    }
    // This closes only the handle; it does not stop a thread that is still running.
    menuThread_.reset();
  }
  if (threadEnded) panel::menuThread().threadId = 0;
  // Comes after the wait so that errors queued while the thread was shutting down still reach the
  // host.
  panel::deliverQueuedErrors(host_);
  icon_.reset();
  if (contextMenu_) {
    // The stop-sharing popup has an owner of its own: take it out before the menu goes.
    while (GetMenuItemCount(contextMenu_) > 0) RemoveMenu(contextMenu_, 0, MF_BYPOSITION);
  }
  // This popup is part of menu_ and is destroyed along with it, so only the handle is forgotten
  // here.
  contextMenu_ = nullptr;
  menu_.reset();
  unshareMenu_.reset();
  appList_.reset();
  appPointer_.reset();
}

// Hands out plain handles that the panel still owns, so the caller must not free them. The cursors
// stay null while there is no AppPointer.
HostingPanelZELT::HeldObjects HostingPanelZELT::heldObjects() const {
  HeldObjects held{menu_.get(),      unshareMenu_.get(), icon_.get(), statsPen_.get(),
                   statsFont_.get(), noticeFont_.get(),  {}};
  for (int i = 0; i < 3 && appPointer_; ++i) held.cursors[i] = appPointer_->cursor(i);
  return held;
}

void HostingPanelZELT::report(int site) {
  panel::reportLastError(host_, kPanelClassName, site);
}

// ---- Settings ----

void HostingPanelZELT::setDisplayIcon(bool on) {
  displayIcon_ = on;
}
void HostingPanelZELT::setViewStatistics(int on) {
  viewStatistics_ = on != 0;
}
void HostingPanelZELT::setPermitRemoteControl(int on) {
  permitRemoteControl_ = on != 0;
}
void HostingPanelZELT::setShareDesktopOrScreen(int on) {
  shareDesktopOrScreen_ = on != 0;
}
void HostingPanelZELT::setOverpaintObscured(bool on) {
  overpaintObscured_ = on;
}
void HostingPanelZELT::setHostingColorDepth(int bits) {
  colorDepth_ = bits;
}

// ---- State notifications ----

void HostingPanelZELT::notifyAppListChange() {
  panel::deliverQueuedErrors(host_);
  if (appList_) appList_->markStale();
}
void HostingPanelZELT::notifyReconnecting() {
  reconnecting_ = true;
}
void HostingPanelZELT::notifyReconnected() {
  reconnecting_ = false;
}
void HostingPanelZELT::notifyHostingStarted() {
  hostingStarted_ = true;
}
void HostingPanelZELT::notifyHostingStopped() {
  hostingStarted_ = false;
  // The toggle closes an open window and opens a closed one, so the test is needed to make this a
  // plain close.
  if (statsWindow_) toggleStatsWindow();
}
void HostingPanelZELT::notifyPermitRemoteControl() {
  remoteControlPermitted_ = true;
}
void HostingPanelZELT::notifyRefuseRemoteControl() {
  remoteControlPermitted_ = false;
}
void HostingPanelZELT::notifyConnected() {}
void HostingPanelZELT::notifyDisconnected() {}
void HostingPanelZELT::closeHosting() {}

// ---- Resource library and the user interface it gives ----

bool HostingPanelZELT::loadResourceLibrary(const char* fileName) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(panel::ownModule(), path, sizeof(path));
  // A return equal to the buffer size means the path was cut off, and a cut path could name the
  // wrong directory, so it is treated like a failure.
  if (length == 0 || length >= sizeof(path)) {
    report(kSiteModulePath);
    length = 0;
  }
  path[length] = '\0';
  char* slash = strrchr(path, '\\');
  // Counts the characters up to and including the last backslash. For C:\app\panel.dll the
  // backslash is at index 6, so 7 characters are kept and the library's name is written from index
  // 7.
  size_t directory = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  auto tryLoad = [&](const char* name) -> HMODULE {
    // Using >= reserves a place for the terminator: with a 7-character directory and MAX_PATH of
    // 260, the name may have at most 252 characters. The error code is set by hand because no API
    // call has failed, yet the caller reports the last error.
    if (!isPlainFileName(name) || directory + strlen(name) >= sizeof(path)) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    memcpy(path + directory, name, strlen(name) + 1);
    return LoadLibraryExA(path, nullptr, 0);
  };
  const char* requested = fileName && fileName[0] ? fileName : kDefaultResourceDll;
  resources_ = tryLoad(requested);
  if (resources_) return true;
  report(kSiteLoadResources);
  resources_ = tryLoad(kDefaultResourceDll);
  if (resources_) return true;
  report(kSiteLoadDefaultResources);
  return false;
}

// Works once per panel. The menu thread is started even when no library loads, so a second call
// after a failed load returns at the check below as well.
void HostingPanelZELT::setResourceDll(char* fileName) {
  panel::deliverQueuedErrors(host_);
  if (resources_ || menuThread_) return;  // once per panel
  if (loadResourceLibrary(fileName)) {
    appList_ = std::make_unique<AppList>(host_, resources_);
    appPointer_ = std::make_unique<AppPointer>(host_, resources_);
    // AppPointer takes its own copy of the setting, so setShareDesktopOrScreen has to be called
    // before this point to affect it.
    appPointer_->setDesktopMayBePicked(shareDesktopOrScreen_);

    trayIcon_.cbSize = NOTIFYICONDATAA_V1_SIZE;
    trayIcon_.hWnd = host_ ? host_->getHwnd() : nullptr;
    trayIcon_.uID = kHostingTrayIconId;
    trayIcon_.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    // The shell reports mouse events on the icon by sending this message to the host's window.
    trayIcon_.uCallbackMessage = HCM_USER_EVENT;
    icon_.reset(static_cast<HICON>(LoadImageA(resources_, HPR_ICON, IMAGE_ICON, 0, 0, 0)));
    trayIcon_.hIcon = icon_.get();
    if (!icon_) report(kSiteIcon);
    int tipLength = LoadStringA(resources_, HPR_STR_TIP, trayIcon_.szTip, sizeof(trayIcon_.szTip));
    if (tipLength <= 0) report(kSiteTip);
    // Icon and tip are required together. Without either one no menu is loaded, contextMenu_ stays
    // null and showContextMenu gives up, and the titles are emptied below.
    if (icon_ && tipLength > 0) {
      menu_.reset(LoadMenuA(resources_, MAKEINTRESOURCEA(HPR_MENU)));
      if (!menu_) report(kSiteMenu);
      contextMenu_ = menu_ ? GetSubMenu(menu_.get(), 0) : nullptr;
      if (menu_ && !contextMenu_) report(kSiteSubmenu);
      unshareMenu_.reset(CreatePopupMenu());
      if (displayIcon_) {
        if (Shell_NotifyIconA(NIM_ADD, &trayIcon_)) {
          iconShown_ = true;
        } else {
          report(kSiteAddIcon);
        }
      }
      if (LoadStringA(resources_, HPR_STR_SSA_TITLE, ssaTitle_, sizeof(ssaTitle_)) <= 0) {
        report(kSiteSsaTitle);
      }
      if (LoadStringA(resources_, HPR_STR_DESKTOP_TITLE, desktopTitle_, sizeof(desktopTitle_)) <=
          0) {
        report(kSiteDesktopTitle);
      }
      if (LoadStringA(resources_, HPR_STR_NOTICE_PREFIX, noticePrefix_, sizeof(noticePrefix_)) <=
          0) {
        report(kSiteNoticePrefix);
      }
      if (LoadStringA(resources_, HPR_STR_CONTINUATION, continuation_, sizeof(continuation_)) <=
          0) {
        report(kSiteContinuation);
      }
    } else {
      SetLastError(ERROR_RESOURCE_NOT_FOUND);
      report(kSiteNoIconOrTip);
      ssaTitle_[0] = desktopTitle_[0] = noticePrefix_[0] = continuation_[0] = '\0';
    }
  } else if (host_) {
    host_->closeHosting();
  }
  // Started last, because the thread works with the menus and selection objects made above.
  menuThread_.reset(startMenuThread(host_));
}

// ---- Context menu ----

void HostingPanelZELT::showInfoWindow() {
  showContextMenu();
}
void HostingPanelZELT::executeDefaultCommand() {
  showContextMenu();
}

void HostingPanelZELT::showContextMenu() {
  panel::deliverQueuedErrors(host_);
  panel::MenuThreadState& state = panel::menuThread();
  if (!state.menuWindow.load()) {
    // The flag has to be set before the second look at the window. In the opposite order the
    // window could appear between the two steps, and the request would be left with nobody to pick
    // it up.
    state.contextMenuRequested = true;
    // The window may have come up meanwhile; then whoever takes the request back shows it.
    if (!state.menuWindow.load() || !state.contextMenuRequested.exchange(false)) return;
  }
  if (state.contextMenuShowing.load() || reconnecting_) return;
  if (listDialogOpen_.load()) {
    if (appList_) appList_->bringDialogToFront();
    return;
  }
  if (!contextMenu_) return;
  // Set before the rebuild, so a further request returns above instead of emptying a menu that is
  // about to be shown. If the post fails the flag is taken back, or later requests would be
  // refused as well.
  state.contextMenuShowing = true;
  buildContextMenu();
  if (!PostMessageA(state.menuWindow.load(), HPM_SHOW_MENU, reinterpret_cast<WPARAM>(contextMenu_),
                    0)) {
    report(kSitePostShowMenu);
    state.contextMenuShowing = false;
  }
}

// Refills the popup from the current state on each opening, so greying, check marks and visible
// entries need no updating while the menu is closed.
void HostingPanelZELT::buildContextMenu() {
  while (GetMenuItemCount(contextMenu_) > 0) {
    // Removed, not deleted: the stop-sharing popup survives for the next time.
    RemoveMenu(contextMenu_, 0, MF_BYPOSITION);
  }
  ContextMenuState s;
  s.hostingStarted = hostingStarted_;
  s.ssaDefined = host_ && host_->isSSADefined();
  const char* ssaTitle = s.ssaDefined && host_ ? host_->getSSATitle() : nullptr;
  // The desktop is recognised by its title alone: shareDesktop passes desktopTitle_ to the host,
  // and the host's current title is compared with that text here. A null title counts as not the
  // desktop.
  s.ssaIsDesktop = ssaTitle && strncmp(ssaTitle, desktopTitle_, kTitleSize) == 0;
  s.shareDesktopOrScreen = shareDesktopOrScreen_;
  s.permitRemoteControl = permitRemoteControl_;
  s.remoteControlPermitted = remoteControlPermitted_;
  s.viewStatistics = viewStatistics_;
  s.statisticsOpen = statsWindow_ != nullptr;
  s.overpaintObscured = overpaintObscured_;
  s.colorDepth = colorDepth_;
  UINT position = 0;
  for (const ContextMenuEntry& entry : contextMenuEntries(s)) {
    MENUITEMINFOA item{};
    item.cbSize = sizeof(item);
    char text[kMenuTextSize] = {};
    if (entry.kind == ContextMenuEntry::kSeparator) {
      item.fMask = MIIM_FTYPE | MIIM_ID;
      item.fType = MFT_SEPARATOR;
      item.wID = static_cast<UINT>(entry.commandId);
    } else {
      if (LoadStringA(resources_, static_cast<UINT>(entry.stringId), text, sizeof(text)) <= 0) {
        report(kSiteMenuText);
      }
      item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
      item.fType = MFT_STRING;
      item.dwTypeData = text;
      item.fState = (entry.greyed ? MFS_GRAYED : 0u) | (entry.checked ? MFS_CHECKED : 0u);
      item.wID = static_cast<UINT>(entry.commandId);
      if (entry.kind == ContextMenuEntry::kSubmenu) {
        // Filled just before it is attached, so the popup lists what can be unshared at the moment
        // the menu opens.
        if (appList_ && unshareMenu_) appList_->constructUnshareMenu(unshareMenu_.get());
        item.fMask |= MIIM_SUBMENU;
        item.hSubMenu = unshareMenu_.get();
      }
    }
    if (!InsertMenuItemA(contextMenu_, position, TRUE, &item)) {
      report(kSiteInsertItem);
      // The position does not advance on a failure, so the next entry takes the free place and the
      // order has no gap.
      continue;
    }
    ++position;
  }
}

// ---- Sharing commands ----

void HostingPanelZELT::shareApp(int commandId) {
  panel::deliverQueuedErrors(host_);
  // The list is taken here, under the host's lock, so the dialog never calls the host.
  if (commandId != IDM_SHARE_APP && appList_) appList_->prepareRows();
  HWND menuWindow = panel::menuThread().menuWindow.load();
  // The panel travels with the command as a bare pointer, so the choice can run on the menu thread
  // while this call returns at once.
  if (!menuWindow || !PostMessageA(menuWindow, HPM_SHARE_APP, static_cast<WPARAM>(commandId),
                                   reinterpret_cast<LPARAM>(this))) {
    report(kSitePostShareApp);
  }
}

void HostingPanelZELT::runShareApp(int commandId) {
  if (!appList_ || !appPointer_) return;
  // One selection at a time: a request while one runs brings the open dialog forward.
  if (listDialogOpen_.load() && appList_->isDialogOpen()) {
    appList_->bringDialogToFront();
    return;
  }
  if (appPointer_->isSelecting()) return;
  if (commandId == IDM_SHARE_APP) {
    appPointer_->selectAppToShare();
  } else if (commandId == IDM_SHARE_SSA) {
    appPointer_->selectSSA();
  } else {
    listDialogOpen_ = true;
    appList_->selectAppToShare();
  }
}

void HostingPanelZELT::shareSSA() {
  panel::deliverQueuedErrors(host_);
  if (!appPointer_) return;
  // The user drags for as long as they like: on the host's thread, inside the host's lock, that
  // would stop the engine (and a disconnection handled in the selection's own message loop would
  // end the engine under it). The menu thread runs it as it runs the window selection; the area
  // comes back as HCM_SSA_SELECTION all the same.
  HWND menuWindow = panel::menuThread().menuWindow.load();
  if (!menuWindow || !PostMessageA(menuWindow, HPM_SHARE_APP, static_cast<WPARAM>(IDM_SHARE_SSA),
                                   reinterpret_cast<LPARAM>(this))) {
    report(kSitePostShareApp);
  }
}

void HostingPanelZELT::shareDesktop() {
  if (host_) {
    host_->shareSSA(-kDesktopExtent, -kDesktopExtent, kDesktopExtent, kDesktopExtent,
                    desktopTitle_);
  }
}

void HostingPanelZELT::appSelectionComplete(void* window, HostingAppEventEnum event) {
  panel::deliverQueuedErrors(host_);
  // A null window means that the list ended without a choice. Sharing ends the list too, but
  // unsharing leaves listDialogOpen_ set, so the list still counts as open.
  if (!window) {
    listDialogOpen_ = false;
    return;
  }
  if (!host_) return;
  if (event == HostingAppShare) {
    listDialogOpen_ = false;
    host_->shareApp(window, true);
  } else if (event == HostingAppUnshare) {
    // While an area or the desktop is shared, that is what gets unshared, whichever window was
    // passed in.
    if (host_->isSSADefined()) {
      host_->unshareSSA();
    } else {
      host_->unshareApp(window);
    }
  }
}

void HostingPanelZELT::ssaSelectionComplete(int left, int top, int right, int bottom) {
  if (host_) host_->shareSSA(left, top, right, bottom, ssaTitle_);
}

void HostingPanelZELT::showCursor() {
  panel::deliverQueuedErrors(host_);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

// The cast only satisfies the return type: the text belongs to the list or is a constant, so
// callers must neither write to it nor free it.
char* HostingPanelZELT::getTitlelessWindowName() {
  if (!appList_) return const_cast<char*>(kUntitledWindowName);
  return const_cast<char*>(appList_->untitledName());
}

// ---- Foreground report ----

void HostingPanelZELT::callback(int kind, int detail, void* data) {
  if (kind != kPanelCallbackForeground || detail != kPanelCallbackForegroundNotShared) return;
  int popup = HI_DEFAULT_ZPOPUP;
  // Read again for each report, with the default passed in as both the fallback and the starting
  // value.
  COM_ReadRegistryBool(HI_REG_SECTION, HI_REG_ZPOPUP_ENTRY, HI_DEFAULT_ZPOPUP, &popup);
  if (!popup || !data) return;
  const auto* info = static_cast<const ForegroundNotSharedInfo*>(data);
  auto titleOf = [](const HostingWindow* window) -> const char* {
    return window && window->titleLength() > 0 && window->title() ? window->title() : "<NULL>";
  };
  char foreground[HostingWindow::kMaxTitle + 1];
  char shared[HostingWindow::kMaxTitle + 1];
  panel::copyBounded(foreground, sizeof(foreground), titleOf(info->foregroundWindow));
  panel::copyBounded(shared, sizeof(shared), titleOf(info->previousSharedWindow));
  // The fixed words and line break take 26 characters and the terminator one, so the extra 40
  // leave room beside two titles of full length.
  char text[2 * HostingWindow::kMaxTitle + 40];
  snprintf(text, sizeof(text), "Foreground: %s\n\rTop Shared: %s", foreground, shared);
  MessageBoxA(nullptr, text, "Non shared app in foreground", MB_OK);
}
