// The application list: the dialog from which the user picks a window to share, and the
// stop-sharing submenu built from the windows being shared.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hosting_contract.h"

class HostingWindow;

class AppList {
 public:
  static constexpr int kUntitledNameSize = 64;
  static constexpr int kShellTitleSize = 32;
  static constexpr int kColumnLength = 25;  // submenu items per column

  // One row of the list dialog, copied from the host's list on the host's thread so that the
  // dialog never reads host-owned records from the menu thread.
  struct Row {
    HWND window;
    std::string title;
  };
  using Rows = std::vector<Row>;

  AppList(HCHIInterface* host, HMODULE resources);
  AppList(const AppList&) = delete;
  AppList& operator=(const AppList&) = delete;
  ~AppList();

  void refreshShareableList();
  void refreshSharedList();
  void markStale() {
    sharedStale_ = true;
    shareableStale_ = true;
  }
  bool isWindowForList(const HostingWindow& window) const;

  // Host's thread: takes the windows the dialog will offer.
  void prepareRows();
  // Menu thread: runs the dialog modally with the rows prepared last; true when a window was
  // chosen. The result goes to the host's window as HCM_APP_SELECTION either way.
  bool selectAppToShare();
  void constructUnshareMenu(HMENU menu);
  void bringDialogToFront();

  const char* untitledName() const { return untitledName_; }
  bool isDialogOpen() const { return dialog_.load() != nullptr; }
  HWND dialog() const { return dialog_.load(); }

  // The list dialog's messages (window_binding.h).
  INT_PTR onDialogMessage(HWND dialog, UINT message, WPARAM first, LPARAM second);

 private:
  void endDialog(HWND dialog, HWND chosen);

  HCHIInterface* host_;
  HWND hostWindow_;
  HMODULE resources_;
  bool sharedStale_ = true;
  bool shareableStale_ = true;
  std::atomic<bool> chosen_{false};
  HostingWindowList* sharedList_ = nullptr;
  HostingWindowList* shareableList_ = nullptr;
  std::atomic<HWND> dialog_{nullptr};
  bool filterShell_ = true;
  char untitledName_[kUntitledNameSize] = {};
  char shellTitle_[kShellTitleSize] = {};
  std::atomic<Rows*> pendingRows_{nullptr};  // handed from the host's thread to the menu thread
  std::unique_ptr<Rows> rows_;               // the open dialog's rows (menu thread)
};
