// State the whole panel library shares (one panel per process), and the error path of the menu
// thread.
#pragma once

#include <windows.h>

#include <atomic>

#include "hosting_contract.h"

class HostingPanelZELT;

namespace panel {

// The HostingPanel library's own module (resources of the menu window's class, its file path).
HMODULE ownModule();

// The menu thread's window and identity, the flags the two threads share.
struct MenuThreadState {
  std::atomic<HWND> menuWindow{nullptr};
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> contextMenuRequested{false};
  std::atomic<bool> contextMenuShowing{false};
  std::atomic<HWND> openNotice{nullptr};
};
MenuThreadState& menuThread();

// The living panel: a request to the menu window names its panel, and only this one is served
// (one may still be queued from a panel already gone). Null once its destructor has begun.
extern std::atomic<HostingPanelZELT*> livingPanel;

// Reports a failed system call to the host. On the menu thread the report waits in a small queue
// for the host's next call into the panel: the host's setHCError takes the host's lock, which the
// host may hold while it waits for the menu thread to end.
void reportError(HCHIInterface* host, int code, const char* className, int site);
// Hands queued menu-thread reports to the host; called on the host's threads only.
void deliverQueuedErrors(HCHIInterface* host);
// Reports GetLastError() for the failed call.
inline void reportLastError(HCHIInterface* host, const char* className, int site) {
  reportError(host, static_cast<int>(GetLastError()), className, site);
}

// Reports the failed calls of one of the panel's classes (its name as the host shows it).
struct ErrorReporter {
  HCHIInterface* host;
  const char* className;
  void operator()(int site) const { reportLastError(host, className, site); }
};

// Copies at most size - 1 bytes of text into buffer, never splitting a multi-byte character,
// and terminates it. Returns the number of bytes copied.
int copyBounded(char* buffer, int size, const char* text);

// A window's title as the current code page's bytes, at most size - 1 of them; never sends a
// message to the window (it may belong to a thread that is waiting for this one).
int readWindowTitle(HWND window, char* buffer, int size);

// Moves window, keeping its size, to the centre of the desktop window, to the given place in the
// z-order, and shows it.
void centreOnDesktop(HWND window, HWND insertAfter);

}  // namespace panel
