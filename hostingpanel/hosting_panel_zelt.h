// The hosting panel: the notification-area icon, the context menu run on a thread of its own,
// the statistics window and the shared-window notice. One per host coordinator.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <memory>

#include "app_list.h"
#include "app_pointer.h"
#include "context_menu.h"
#include "hosting_contract.h"
#include "notice_titles.h"
#include "win/handles.h"

class HostingPanelZELT : public HostingPanel {
 public:
  static constexpr int kTitleSize = 64;
  static constexpr int kNoticePrefixSize = 50;
  static constexpr int kContinuationSize = 6;
  static constexpr int kNoticeTextSize = 242;
  static constexpr int kNoticeTitleMax = 95;
  static constexpr int kMenuTextSize = 128;
  static constexpr DWORD kMenuThreadWaitMs = 3000;

  explicit HostingPanelZELT(HCHIInterface* host);
  HostingPanelZELT(const HostingPanelZELT&) = delete;
  HostingPanelZELT& operator=(const HostingPanelZELT&) = delete;
  ~HostingPanelZELT() override;

  void callback(int kind, int detail, void* data) override;
  void notifyAppListChange() override;
  void notifyReconnecting() override;
  void notifyReconnected() override;
  void notifyHostingStarted() override;
  void notifyHostingStopped() override;
  void notifyPermitRemoteControl() override;
  void notifyRefuseRemoteControl() override;
  void setOverpaintObscured(bool on) override;
  void notifyConnected() override;
  void notifyDisconnected() override;
  void showInfoWindow() override;
  void showContextMenu() override;
  void executeDefaultCommand() override;
  void shareApp(int commandId) override;
  void shareSSA() override;
  void shareDesktop() override;
  void closeHosting() override;
  void appSelectionComplete(void* window, HostingAppEventEnum event) override;
  void ssaSelectionComplete(int left, int top, int right, int bottom) override;
  void showCursor() override;
  void setResourceDll(char* fileName) override;
  void setViewStatistics(int on) override;
  void setPermitRemoteControl(int on) override;
  void setHostingColorDepth(int bits) override;
  void setShareDesktopOrScreen(int on) override;
  void displayLatency(int first, int second, int third) override;
  void toggleStatsWindow() override;
  char* getTitlelessWindowName() override;
  void notifyAppShared(HWND window) override;
  void setDisplayIcon(bool on) override;

  // Menu thread: the pieces started by the panel's own window messages. runShareApp runs the
  // selection a command asks for: pointing (IDM_SHARE_APP), the area (IDM_SHARE_SSA), the list.
  void runShareApp(int commandId);
  // The notice for a window the host named through notifyAppShared; nothing for any other.
  void showSharedNotice(HWND window);

  // What tests and the screenshot tool look at.
  HCHIInterface* host() const { return host_; }
  HMODULE resources() const { return resources_; }
  HMENU contextMenu() const { return contextMenu_; }
  HMENU unshareMenu() const { return unshareMenu_.get(); }
  AppList* appList() const { return appList_.get(); }
  AppPointer* appPointer() const { return appPointer_.get(); }
  HWND statsWindow() const { return statsWindow_; }
  const int* latencies() const { return latency_; }
  bool isIconShown() const { return iconShown_; }
  bool isListDialogOpen() const { return listDialogOpen_.load(); }
  const char* noticeText() const { return noticeText_; }
  const char* ssaTitle() const { return ssaTitle_; }
  const char* desktopTitle() const { return desktopTitle_; }
  const NOTIFYICONDATAA& trayIcon() const { return trayIcon_; }
  HANDLE menuThreadHandle() const { return menuThread_.get(); }
  // Every menu, icon, cursor and GDI object the panel holds, to check that they go with it.
  struct HeldObjects {
    HMENU menu, unshareMenu;
    HICON icon;
    HGDIOBJ pen, statsFont, noticeFont;
    HCURSOR cursors[3];
  };
  HeldObjects heldObjects() const;

 private:
  friend INT_PTR CALLBACK StatsDlgProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK SharedDlgProc(HWND, UINT, WPARAM, LPARAM);
  bool loadResourceLibrary(const char* fileName);
  void buildContextMenu();
  void report(int site);
  HFONT noticeFont();

  HCHIInterface* host_;
  NOTIFYICONDATAA trayIcon_{};
  win::ScopedMenu menu_;
  HMENU contextMenu_ = nullptr;  // part of menu_
  win::ScopedMenu unshareMenu_;  // entry 5's popup; owned here, lent to the context menu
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
  HWND statsWindow_ = nullptr;
  int latency_[3] = {};
  win::ScopedPen statsPen_;
  HBRUSH captionBrush_ = nullptr;  // system brushes: never deleted
  HBRUSH faceBrush_ = nullptr;
  win::ScopedFont statsFont_;
  win::ScopedFont noticeFont_;
  char noticePrefix_[kNoticePrefixSize] = {};
  char continuation_[kContinuationSize] = {};
  char noticeText_[kNoticeTextSize] = {};
  NoticeTitles<kNoticeTitleMax + 1> noticeTitles_;
  bool displayIcon_ = true;
  bool iconShown_ = false;
  win::ScopedIcon icon_;
  win::ScopedHandle menuThread_;
};

INT_PTR CALLBACK StatsDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
INT_PTR CALLBACK SharedDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
