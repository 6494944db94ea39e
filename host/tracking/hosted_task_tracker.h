// The shared tasks (a task is the thread that created a window), or the one screen-area pseudo
// task. Tells the coordinator when hosting starts and stops, brings newly shared windows
// forward, drops tasks whose windows are gone and reports the active shared task. Called on any
// engine thread inside the engine's lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>

#include "../regions/xrect.h"
#include "../vgp/vgp_messages.h"
#include "hosting_window_tracker.h"

class HCHIInterface;
class OutboundQueue;

// The pseudo window handle of a shared screen area, as the viewers know it.
inline HWND screenAreaWindow() {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(kVgpScreenAreaWindow));
}

class HostedTask {
 public:
  explicit HostedTask(HWND window);
  uint32_t taskId() const { return taskId_; }
  HWND window() const { return window_; }
  bool isSame(const HostedTask& other) const { return taskId_ == other.taskId_; }
  int missingCount = 0;  // consecutive window-list checks without a window of this task

 private:
  uint32_t taskId_;
  HWND window_;
};

class HostedTaskTracker {
 public:
  // A task is dropped when this many consecutive checks found none of its windows.
  static constexpr int kMaxMissingChecks = 6;

  // host: the hidden window its notices are posted to, and error reports; queue: where the
  // active-task message goes.
  HostedTaskTracker(HCHIInterface& host, OutboundQueue& queue);
  ~HostedTaskTracker();
  HostedTaskTracker(const HostedTaskTracker&) = delete;
  HostedTaskTracker& operator=(const HostedTaskTracker&) = delete;

  bool addTaskID(HWND window, bool screenArea, bool activate);
  bool removeTaskID(HWND window);
  bool addSSA(HWND pseudoWindow, int left, int top, int right, int bottom);
  bool removeSSA(HWND pseudoWindow);
  // The shared screen area becomes area (a shared desktop after the screen changed); false when
  // no screen area is shared.
  bool resizeSSA(const XRect& area);
  bool removeAll();
  bool findActiveTaskID(HWND* window);
  int retrieveTaskList(uint32_t* buffer, int capacity) const;
  // windows: the window tracker's current list. True while a shared task has no window in it.
  bool notifyWindowListChange(const WindowRecords& windows);
  // message: an inbound VGP_ActivateTask of at least 7 bytes.
  void activateTask(const uint8_t* message, size_t length);
  void notifyHostedRegionChanged() { lookForActiveTaskChange(); }
  bool isWindowTaskTracked(HWND window) const;

  int taskCount() const { return taskCount_; }
  bool isScreenAreaMode() const { return screenAreaMode_; }
  const XRect* screenArea() const { return screenArea_.get(); }
  HWND lastActiveWindow() const { return lastActiveWindow_; }

  bool maximizeOnShare = false;
  bool foregroundOnShare = false;

 private:
  const HostedTask* findTask(uint32_t taskId) const;
  HWND getTopParent(HWND window) const;
  void removeTask(const HostedTask* task);
  void lookForActiveTaskChange();
  void post(UINT message, WPARAM first, int failureSite);
  void report(int site);

  HCHIInterface& host_;
  OutboundQueue& queue_;
  int taskCount_ = 0;
  std::list<std::unique_ptr<HostedTask>> tasks_;
  bool screenAreaMode_ = false;
  std::unique_ptr<XRect> screenArea_;
  HWND lastActiveWindow_ = nullptr;
  HWND desktopWindow_;
};
