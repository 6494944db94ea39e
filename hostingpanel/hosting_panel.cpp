#include "hosting_panel.h"

#include <cstdio>
#include <cstring>

#include "hcm_messages.h"
#include "hosting_window.h"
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
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return strpbrk(name, "\\/:") == nullptr;
}

}  // namespace

HostingPanelZELT::HostingPanelZELT(HCHIInterface* host)
    : HostEntry(host),
      reporter_{host, kPanelClassName},
      tray_(reporter_),
      stats_(reporter_),
      notice_(std::make_unique<SharedNotice>(reporter_)) {
  panel::livingPanel = this;
}

HostingPanelZELT::~HostingPanelZELT() {
  panel::livingPanel = nullptr;
  stats_.close();
  stopMenuThread();
  panel::deliverQueuedErrors(host_);
}

// Tells the menu thread to end (it closes an open notice and its window), takes the icon out of
// the notification area meanwhile, and waits for the thread.
void HostingPanelZELT::stopMenuThread() {
  panel::MenuThreadState& state = panel::menuThread();
  state.contextMenuRequested = false;
  HWND menuWindow = state.menuWindow.load();
  if (menuThread_ && menuWindow &&
      !PostMessageA(menuWindow, HPM_CLOSE, 0, reinterpret_cast<LPARAM>(this))) {
    report(kSitePostClose);
  }
  tray_.removeIcon();
  if (!menuThread_) {
    state.threadId = 0;
    return;
  }
  if (!menuWindow) {
    // The thread has not made its window yet: its loop ends with the first quit it sees.
    PostThreadMessageA(state.threadId.load(), WM_QUIT, 0, 0);
  }
  if (menuThread_->waitForEnd(kMenuThreadWaitMs)) {
    menuThread_.reset();
    state.threadId = 0;
    return;
  }
  report(kSiteMenuThreadEnd);
  // The thread still runs code of this library and uses the menus, the notice and the
  // selection objects: keep them all rather than pull them from under it.
  HMODULE pinned = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&panel::ownModule), &pinned);
  tray_.abandonMenus();
  (void)appList_.release();
  (void)appPointer_.release();
  (void)notice_.release();
  (void)menuThread_.release();
}

HostingPanelZELT::HeldObjects HostingPanelZELT::heldObjects() const {
  HeldObjects held{tray_.menu(),
                   tray_.unshareMenu(),
                   tray_.icon(),
                   stats_.pen(),
                   stats_.font(),
                   notice_ ? notice_->font() : nullptr,
                   {}};
  for (int i = 0; i < 3 && appPointer_; ++i) held.cursors[i] = appPointer_->cursor(i);
  return held;
}

void HostingPanelZELT::report(int site) {
  reporter_(site);
}

void HostingPanelZELT::postToMenuThread(UINT message, WPARAM first, LPARAM second, int site) {
  HWND menuWindow = panel::menuThread().menuWindow.load();
  if (!menuWindow || !PostMessageA(menuWindow, message, first, second)) report(site);
}

// ---- Settings ----

void HostingPanelZELT::onSetDisplayIcon(bool on) {
  displayIcon_ = on;
}
void HostingPanelZELT::onSetViewStatistics(int on) {
  viewStatistics_ = on != 0;
}
void HostingPanelZELT::onSetPermitRemoteControl(int on) {
  permitRemoteControl_ = on != 0;
}
void HostingPanelZELT::onSetShareDesktopOrScreen(int on) {
  shareDesktopOrScreen_ = on != 0;
}
void HostingPanelZELT::onSetOverpaintObscured(bool on) {
  overpaintObscured_ = on;
}
void HostingPanelZELT::onSetHostingColorDepth(int bits) {
  colorDepth_ = bits;
}

// ---- State notifications ----

void HostingPanelZELT::onNotifyAppListChange() {
  if (appList_) appList_->markStale();
}
void HostingPanelZELT::onNotifyReconnecting() {
  reconnecting_ = true;
}
void HostingPanelZELT::onNotifyReconnected() {
  reconnecting_ = false;
}
void HostingPanelZELT::onNotifyHostingStarted() {
  hostingStarted_ = true;
}
void HostingPanelZELT::onNotifyHostingStopped() {
  hostingStarted_ = false;
  stats_.close();
}
void HostingPanelZELT::onNotifyPermitRemoteControl() {
  remoteControlPermitted_ = true;
}
void HostingPanelZELT::onNotifyRefuseRemoteControl() {
  remoteControlPermitted_ = false;
}

// ---- Resource library and the user interface it gives ----

bool HostingPanelZELT::loadResourceLibrary(const char* fileName) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(panel::ownModule(), path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) {
    report(kSiteModulePath);
    length = 0;
  }
  path[length] = '\0';
  char* slash = strrchr(path, '\\');
  size_t directory = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  auto tryLoad = [&](const char* name) -> HMODULE {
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

void HostingPanelZELT::onSetResourceDll(char* fileName) {
  if (resources_ || menuThread_) return;  // once per panel
  HWND hostWindow = host_ ? host_->getHwnd() : nullptr;
  if (loadResourceLibrary(fileName)) {
    appList_ = std::make_unique<AppList>(host_, resources_);
    appPointer_ = std::make_unique<AppPointer>(host_, resources_);
    appPointer_->setDesktopMayBePicked(shareDesktopOrScreen_);
    notice_->setResources(resources_, hostWindow);
    if (tray_.load(resources_, hostWindow, displayIcon_)) {
      if (LoadStringA(resources_, HPR_STR_SSA_TITLE, ssaTitle_, sizeof(ssaTitle_)) <= 0) {
        report(kSiteSsaTitle);
      }
      if (LoadStringA(resources_, HPR_STR_DESKTOP_TITLE, desktopTitle_, sizeof(desktopTitle_)) <=
          0) {
        report(kSiteDesktopTitle);
      }
      notice_->loadTexts();
    } else {
      SetLastError(ERROR_RESOURCE_NOT_FOUND);
      report(kSiteNoIconOrTip);
      ssaTitle_[0] = desktopTitle_[0] = '\0';
    }
  } else if (host_) {
    host_->closeHosting();
  }
  menuThread_ = std::make_unique<MenuThread>(host_);
  if (!menuThread_->start()) menuThread_.reset();
}

// ---- Context menu ----

void HostingPanelZELT::onShowInfoWindow() {
  onShowContextMenu();
}
void HostingPanelZELT::onExecuteDefaultCommand() {
  onShowContextMenu();
}

void HostingPanelZELT::onShowContextMenu() {
  panel::MenuThreadState& state = panel::menuThread();
  if (!state.menuWindow.load()) {
    state.contextMenuRequested = true;
    // The window may have come up meanwhile; then whoever takes the request back shows it.
    if (!state.menuWindow.load() || !state.contextMenuRequested.exchange(false)) return;
  }
  if (state.contextMenuShowing.load() || reconnecting_) return;
  if (listDialogOpen_.load()) {
    if (appList_) appList_->bringDialogToFront();
    return;
  }
  if (!tray_.contextMenu()) return;
  state.contextMenuShowing = true;
  ContextMenuState s;
  s.hostingStarted = hostingStarted_;
  s.ssaDefined = host_ && host_->isSSADefined();
  const char* ssaTitle = s.ssaDefined && host_ ? host_->getSSATitle() : nullptr;
  s.ssaIsDesktop = ssaTitle && strncmp(ssaTitle, desktopTitle_, kTitleSize) == 0;
  s.shareDesktopOrScreen = shareDesktopOrScreen_;
  s.permitRemoteControl = permitRemoteControl_;
  s.remoteControlPermitted = remoteControlPermitted_;
  s.viewStatistics = viewStatistics_;
  s.statisticsOpen = stats_.isOpen();
  s.overpaintObscured = overpaintObscured_;
  s.colorDepth = colorDepth_;
  tray_.build(s, resources_, appList_.get());
  if (!PostMessageA(state.menuWindow.load(), HPM_SHOW_MENU,
                    reinterpret_cast<WPARAM>(tray_.contextMenu()), 0)) {
    report(kSitePostShowMenu);
    state.contextMenuShowing = false;
  }
}

// ---- Sharing commands ----

void HostingPanelZELT::onShareApp(int commandId) {
  // The list is taken here, under the host's lock, so the dialog never calls the host.
  if (commandId != IDM_SHARE_APP && appList_) appList_->prepareRows();
  postToMenuThread(HPM_SHARE_APP, static_cast<WPARAM>(commandId), reinterpret_cast<LPARAM>(this),
                   kSitePostShareApp);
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

void HostingPanelZELT::onShareSSA() {
  if (!appPointer_) return;
  // The user drags for as long as they like: on the host's thread, inside the host's lock, that
  // would stop the engine (and a disconnection handled in the selection's own message loop would
  // end the engine under it). The menu thread runs it as it runs the window selection; the area
  // comes back as HCM_SSA_SELECTION all the same.
  postToMenuThread(HPM_SHARE_APP, static_cast<WPARAM>(IDM_SHARE_SSA),
                   reinterpret_cast<LPARAM>(this), kSitePostShareApp);
}

void HostingPanelZELT::onShareDesktop() {
  if (host_) {
    host_->shareSSA(-kDesktopExtent, -kDesktopExtent, kDesktopExtent, kDesktopExtent,
                    desktopTitle_);
  }
}

void HostingPanelZELT::onAppSelectionComplete(void* window, HostingAppEventEnum event) {
  if (!window) {
    listDialogOpen_ = false;
    return;
  }
  if (!host_) return;
  if (event == HostingAppShare) {
    listDialogOpen_ = false;
    host_->shareApp(window, true);
  } else if (event == HostingAppUnshare) {
    if (host_->isSSADefined()) {
      host_->unshareSSA();
    } else {
      host_->unshareApp(window);
    }
  }
}

void HostingPanelZELT::onSsaSelectionComplete(int left, int top, int right, int bottom) {
  if (host_) host_->shareSSA(left, top, right, bottom, ssaTitle_);
}

void HostingPanelZELT::onShowCursor() {
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

char* HostingPanelZELT::onGetTitlelessWindowName() {
  if (!appList_) return const_cast<char*>(kUntitledWindowName);
  return const_cast<char*>(appList_->untitledName());
}

// ---- Statistics window and shared-window notice ----

void HostingPanelZELT::onDisplayLatency(int first, int second, int third) {
  stats_.setLatencies(first, second, third);
}

void HostingPanelZELT::onToggleStatsWindow() {
  if (stats_.isOpen()) {
    stats_.close();
  } else {
    stats_.open(resources_, host_ ? host_->getHwnd() : nullptr);
  }
}

void HostingPanelZELT::onNotifyAppShared(HWND window) {
  notice_->keep(window);
  HWND menuWindow = panel::menuThread().menuWindow.load();
  if (!menuWindow || !PostMessageA(menuWindow, HPM_APP_SHARED, reinterpret_cast<WPARAM>(this),
                                   reinterpret_cast<LPARAM>(window))) {
    report(kSitePostAppShared);
    notice_->forget(window);
  }
}

void HostingPanelZELT::showSharedNotice(HWND window) {
  if (notice_) notice_->show(window);
}

// ---- Foreground report ----

void HostingPanelZELT::onCallback(int kind, int detail, void* data) {
  if (kind != kPanelCallbackForeground || detail != kPanelCallbackForegroundNotShared) return;
  int popup = HI_DEFAULT_ZPOPUP;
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
  char text[2 * HostingWindow::kMaxTitle + 40];
  snprintf(text, sizeof(text), "Foreground: %s\n\rTop Shared: %s", foreground, shared);
  MessageBoxA(nullptr, text, "Non shared app in foreground", MB_OK);
}
