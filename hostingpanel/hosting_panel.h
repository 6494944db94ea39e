// The hosting panel, the one implementation of HostingPanel and one per host coordinator: it
// owns the tray icon and its menu, the statistics window, the shared-window notice, the
// application list and the pointer selection, and the menu thread that runs the modal pieces.
// The host calls it on its threads (through HostEntry); the menu thread calls runShareApp and
// showSharedNotice.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "app_list.h"
#include "app_pointer.h"
#include "host_entry.h"
#include "menu_thread.h"
#include "shared_notice.h"
#include "stats_window.h"
#include "tray_menu.h"

class HostingPanelZELT : public HostEntry {
 public:
  static constexpr int kTitleSize = 64;
  static constexpr int kNoticeTitleMax = SharedNotice::kTitleMax;
  static constexpr DWORD kMenuThreadWaitMs = 3000;

  explicit HostingPanelZELT(HCHIInterface* host);
  HostingPanelZELT(const HostingPanelZELT&) = delete;
  HostingPanelZELT& operator=(const HostingPanelZELT&) = delete;
  ~HostingPanelZELT() override;

  // Menu thread: the pieces started by the panel's own window messages. runShareApp runs the
  // selection a command asks for: pointing (IDM_SHARE_APP), the area (IDM_SHARE_SSA), the list.
  void runShareApp(int commandId);
  // The notice for a window the host named through notifyAppShared; nothing for any other.
  void showSharedNotice(HWND window);

  // What tests and the screenshot tool look at.
  HCHIInterface* host() const { return host_; }
  HMODULE resources() const { return resources_; }
  HMENU contextMenu() const { return tray_.contextMenu(); }
  HMENU unshareMenu() const { return tray_.unshareMenu(); }
  AppList* appList() const { return appList_.get(); }
  AppPointer* appPointer() const { return appPointer_.get(); }
  HWND statsWindow() const { return stats_.window(); }
  const int* latencies() const { return stats_.latencies(); }
  bool isIconShown() const { return tray_.isIconShown(); }
  bool isListDialogOpen() const { return listDialogOpen_.load(); }
  const char* noticeText() const { return notice_ ? notice_->text() : ""; }
  const char* ssaTitle() const { return ssaTitle_; }
  const char* desktopTitle() const { return desktopTitle_; }
  const NOTIFYICONDATAA& trayIcon() const { return tray_.record(); }
  HANDLE menuThreadHandle() const { return menuThread_ ? menuThread_->handle() : nullptr; }
  // Every menu, icon, cursor and GDI object the panel holds, to check that they go with it.
  struct HeldObjects {
    HMENU menu, unshareMenu;
    HICON icon;
    HGDIOBJ pen, statsFont, noticeFont;
    HCURSOR cursors[3];
  };
  HeldObjects heldObjects() const;

 protected:
  void onCallback(int kind, int detail, void* data) override;
  void onNotifyAppListChange() override;
  void onNotifyReconnecting() override;
  void onNotifyReconnected() override;
  void onNotifyHostingStarted() override;
  void onNotifyHostingStopped() override;
  void onNotifyPermitRemoteControl() override;
  void onNotifyRefuseRemoteControl() override;
  void onSetOverpaintObscured(bool on) override;
  void onNotifyConnected() override {}
  void onNotifyDisconnected() override {}
  void onShowInfoWindow() override;
  void onShowContextMenu() override;
  void onExecuteDefaultCommand() override;
  void onShareApp(int commandId) override;
  void onShareSSA() override;
  void onShareDesktop() override;
  void onCloseHosting() override {}
  void onAppSelectionComplete(void* window, HostingAppEventEnum event) override;
  void onSsaSelectionComplete(int left, int top, int right, int bottom) override;
  void onShowCursor() override;
  void onSetResourceDll(char* fileName) override;
  void onSetViewStatistics(int on) override;
  void onSetPermitRemoteControl(int on) override;
  void onSetHostingColorDepth(int bits) override;
  void onSetShareDesktopOrScreen(int on) override;
  void onDisplayLatency(int first, int second, int third) override;
  void onToggleStatsWindow() override;
  char* onGetTitlelessWindowName() override;
  void onNotifyAppShared(HWND window) override;
  void onSetDisplayIcon(bool on) override;

 private:
  bool loadResourceLibrary(const char* fileName);
  void postToMenuThread(UINT message, WPARAM first, LPARAM second, int site);
  void stopMenuThread();
  void report(int site);

  panel::ErrorReporter reporter_;
  TrayMenu tray_;
  std::unique_ptr<AppList> appList_;
  std::unique_ptr<AppPointer> appPointer_;
  bool hostingStarted_ = false;
  HMODULE resources_ = nullptr;  // stays loaded: the host's window may still use its cursors
  char ssaTitle_[kTitleSize] = {};
  char desktopTitle_[kTitleSize] = {};
  std::atomic<bool> listDialogOpen_{false};
  bool reconnecting_ = false;
  bool viewStatistics_ = false;
  bool permitRemoteControl_ = false;
  bool shareDesktopOrScreen_ = false;
  int colorDepth_ = 8;
  bool overpaintObscured_ = true;
  bool remoteControlPermitted_ = false;
  StatsWindow stats_;
  std::unique_ptr<SharedNotice> notice_;  // shown on the menu thread: goes after it
  bool displayIcon_ = true;
  std::unique_ptr<MenuThread> menuThread_;
};
