// The contract between the host engine and its user interface library: two abstract classes that
// both libraries are built against. Declaration order is virtual slot order: never reorder.
#pragma once

#include <windows.h>

#include <vector>

class HostingWindow;

// Host-owned, ordered list of tracked windows handed to the panel; valid until the next call of
// the same operation.
using HostingWindowList = std::vector<HostingWindow*>;

enum HostingAppEventEnum {
  HostingAppShare = 1,
  HostingAppUnshare = 2,
};

// Data of HostingPanel::callback (kind 1, detail 1): the foreground left the shared windows.
struct ForegroundNotSharedInfo {
  HostingWindow* foregroundWindow;  // not shared
  HostingWindow* previousSharedWindow;
};

inline constexpr int kPanelCallbackForeground = 1;
inline constexpr int kPanelCallbackForegroundNotShared = 1;
inline constexpr char kUntitledWindowName[] = "<NULL>";

// Implemented by the panel library; one object per host coordinator.
class HostingPanel {
 public:
  virtual ~HostingPanel() {}
  virtual void callback(int kind, int detail, void* data) = 0;
  virtual void notifyAppListChange() {}
  virtual void notifyReconnecting() {}
  virtual void notifyReconnected() {}
  virtual void notifyHostingStarted() {}
  virtual void notifyHostingStopped() {}
  virtual void notifyPermitRemoteControl() {}
  virtual void notifyRefuseRemoteControl() {}
  virtual void setOverpaintObscured(bool /*on*/) {}
  virtual void notifyConnected() {}
  virtual void notifyDisconnected() {}
  virtual void showInfoWindow() {}
  virtual void showContextMenu() {}
  virtual void executeDefaultCommand() {}
  virtual void shareApp(int /*commandId*/) {}
  virtual void shareSSA() {}
  virtual void shareDesktop() {}
  virtual void closeHosting() {}
  virtual void appSelectionComplete(void* /*window*/, HostingAppEventEnum /*event*/) {}
  virtual void ssaSelectionComplete(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
  virtual void showCursor() {}
  virtual void setResourceDll(char* /*fileName*/) {}
  virtual void setViewStatistics(int /*on*/) {}
  virtual void setPermitRemoteControl(int /*on*/) {}
  virtual void setHostingColorDepth(int /*bits*/) {}
  virtual void setShareDesktopOrScreen(int /*on*/) {}
  virtual void displayLatency(int /*first*/, int /*second*/, int /*third*/) {}
  virtual void toggleStatsWindow() {}
  virtual char* getTitlelessWindowName() { return const_cast<char*>(kUntitledWindowName); }
  virtual void notifyAppShared(HWND /*window*/) {}
  virtual void setDisplayIcon(bool /*on*/) {}
};

// Implemented by the host coordinator: the panel's view of the engine.
class HCHIInterface {
 public:
  virtual ~HCHIInterface() {}
  virtual HWND getHwnd() = 0;
  virtual int getError() = 0;
  virtual void setHCError(int errorCode, const char* className, int site) = 0;
  virtual bool shareApp(void* window, bool activate) = 0;
  virtual bool unshareApp(void* window) = 0;
  virtual bool shareSSA(int left, int top, int right, int bottom, char* title) = 0;
  virtual bool unshareSSA() = 0;
  virtual bool isSSADefined() = 0;
  virtual bool retrieveSSAData(int& left, int& top, int& right, int& bottom,
                               HWND& pseudoWindow) = 0;
  virtual int retrieveSharedAppList(HostingWindowList** out) = 0;
  virtual int retrieveShareableAppList(HostingWindowList** out) = 0;
  virtual void allowRemoteControl() = 0;
  virtual void disallowRemoteControl() = 0;
  virtual void closeHosting() = 0;
  virtual char* getSSATitle() = 0;
};

// Exports of the panel library.
using GetInstanceFunction = HostingPanel* (*)(HCHIInterface* host);
using ReleaseInstanceFunction = void (*)(HostingPanel* panel);
