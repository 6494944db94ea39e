// The door through which the host enters the panel: every operation of HostingPanel hands the
// failures the menu thread queued to the host first, on the host's own thread and inside its
// lock (the menu thread cannot report them itself: the host's setHCError takes the lock the host
// may hold while it waits for that thread), then runs the panel's handler of the same name.
#pragma once

#include "hosting_contract.h"
#include "panel_state.h"

class HostEntry : public HostingPanel {
 public:
  void callback(int kind, int detail, void* data) final {
    entered().onCallback(kind, detail, data);
  }
  void notifyAppListChange() final { entered().onNotifyAppListChange(); }
  void notifyReconnecting() final { entered().onNotifyReconnecting(); }
  void notifyReconnected() final { entered().onNotifyReconnected(); }
  void notifyHostingStarted() final { entered().onNotifyHostingStarted(); }
  void notifyHostingStopped() final { entered().onNotifyHostingStopped(); }
  void notifyPermitRemoteControl() final { entered().onNotifyPermitRemoteControl(); }
  void notifyRefuseRemoteControl() final { entered().onNotifyRefuseRemoteControl(); }
  void setOverpaintObscured(bool on) final { entered().onSetOverpaintObscured(on); }
  void notifyConnected() final { entered().onNotifyConnected(); }
  void notifyDisconnected() final { entered().onNotifyDisconnected(); }
  void showInfoWindow() final { entered().onShowInfoWindow(); }
  void showContextMenu() final { entered().onShowContextMenu(); }
  void executeDefaultCommand() final { entered().onExecuteDefaultCommand(); }
  void shareApp(int commandId) final { entered().onShareApp(commandId); }
  void shareSSA() final { entered().onShareSSA(); }
  void shareDesktop() final { entered().onShareDesktop(); }
  void closeHosting() final { entered().onCloseHosting(); }
  void appSelectionComplete(void* window, HostingAppEventEnum event) final {
    entered().onAppSelectionComplete(window, event);
  }
  void ssaSelectionComplete(int left, int top, int right, int bottom) final {
    entered().onSsaSelectionComplete(left, top, right, bottom);
  }
  void showCursor() final { entered().onShowCursor(); }
  void setResourceDll(char* fileName) final { entered().onSetResourceDll(fileName); }
  void setViewStatistics(int on) final { entered().onSetViewStatistics(on); }
  void setPermitRemoteControl(int on) final { entered().onSetPermitRemoteControl(on); }
  void setHostingColorDepth(int bits) final { entered().onSetHostingColorDepth(bits); }
  void setShareDesktopOrScreen(int on) final { entered().onSetShareDesktopOrScreen(on); }
  void displayLatency(int first, int second, int third) final {
    entered().onDisplayLatency(first, second, third);
  }
  void toggleStatsWindow() final { entered().onToggleStatsWindow(); }
  char* getTitlelessWindowName() final { return entered().onGetTitlelessWindowName(); }
  void notifyAppShared(HWND window) final { entered().onNotifyAppShared(window); }
  void setDisplayIcon(bool on) final { entered().onSetDisplayIcon(on); }

 protected:
  explicit HostEntry(HCHIInterface* host) : host_(host) {}
  // The panel's own handler, reached once the queued reports have been handed over.
  HostEntry& entered() {
    panel::deliverQueuedErrors(host_);
    return *this;
  }

  virtual void onCallback(int kind, int detail, void* data) = 0;
  virtual void onNotifyAppListChange() = 0;
  virtual void onNotifyReconnecting() = 0;
  virtual void onNotifyReconnected() = 0;
  virtual void onNotifyHostingStarted() = 0;
  virtual void onNotifyHostingStopped() = 0;
  virtual void onNotifyPermitRemoteControl() = 0;
  virtual void onNotifyRefuseRemoteControl() = 0;
  virtual void onSetOverpaintObscured(bool on) = 0;
  virtual void onNotifyConnected() = 0;
  virtual void onNotifyDisconnected() = 0;
  virtual void onShowInfoWindow() = 0;
  virtual void onShowContextMenu() = 0;
  virtual void onExecuteDefaultCommand() = 0;
  virtual void onShareApp(int commandId) = 0;
  virtual void onShareSSA() = 0;
  virtual void onShareDesktop() = 0;
  virtual void onCloseHosting() = 0;
  virtual void onAppSelectionComplete(void* window, HostingAppEventEnum event) = 0;
  virtual void onSsaSelectionComplete(int left, int top, int right, int bottom) = 0;
  virtual void onShowCursor() = 0;
  virtual void onSetResourceDll(char* fileName) = 0;
  virtual void onSetViewStatistics(int on) = 0;
  virtual void onSetPermitRemoteControl(int on) = 0;
  virtual void onSetHostingColorDepth(int bits) = 0;
  virtual void onSetShareDesktopOrScreen(int on) = 0;
  virtual void onDisplayLatency(int first, int second, int third) = 0;
  virtual void onToggleStatsWindow() = 0;
  virtual char* onGetTitlelessWindowName() = 0;
  virtual void onNotifyAppShared(HWND window) = 0;
  virtual void onSetDisplayIcon(bool on) = 0;

  HCHIInterface* host_;
};
