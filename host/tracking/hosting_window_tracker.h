// The desktop's top-level windows as HostingWindow records in Z order (bottom first), which of
// them are shared, and whether the picture changed since the last check. Called on any engine
// thread inside the engine's lock; its refresh timer runs on the application thread.
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <vector>

#include "../timer/timer_registration.h"
#include "hosting_window.h"
#include "window_event_hook.h"

class HCHIInterface;
class HostedTaskTracker;

// Told when a refresh that the tracker's own timer ran found the window list changed.
class WindowListListener {
 public:
  virtual ~WindowListListener() = default;
  virtual void notifyWindowListChange() = 0;
};

using WindowRecords = std::list<std::unique_ptr<HostingWindow>>;

// True from construction to the start of destruction of the tracker.
extern bool HWTExists;

class HostingWindowTracker {
 public:
  static constexpr int kMaxIgnoredClasses = 6;
  static constexpr int kRefreshMs = 1500;  // re-check while no task is shared
  static constexpr int kTaskBufferGrowth = 32;
  // While window events come, the periodic check still enumerates this often: some changes come
  // with no event at all (styles, a layered window's bits; under Wine 8 everything but a
  // window's creation and a focus change), and this bounds how late they are seen. It is the
  // slowest the output manager ticks (5 x 80 ms), so such a change is seen about as late as an
  // idle tick would have seen it, and a still screen costs 2.5 enumerations a second, not 12.
  static constexpr DWORD kSafetyNetMs = 400;

  // host: error reports, the hidden window and the screen area; tasks: which threads are shared.
  HostingWindowTracker(HCHIInterface& host, PeriodTimer& timer, const HostedTaskTracker& tasks,
                       WindowListListener& listener);
  ~HostingWindowTracker();
  HostingWindowTracker(const HostingWindowTracker&) = delete;
  HostingWindowTracker& operator=(const HostingWindowTracker&) = delete;

  // True when the list changed: the caller tells the engine.
  [[nodiscard]] bool checkForUpdates();
  // Whether the periodic check has to enumerate: always without window events; with them, after
  // an event that may change the lists, a change of the shared tasks or ignored classes, or
  // when kSafetyNetMs have passed since the last enumeration.
  bool isCheckDue(DWORD now) const;
  // Window events are coming (or no longer): until they do, every check is due.
  void setWindowEventsActive(bool active);
  // One window event; true when it concerns a window the lists hold or could hold (the next
  // check is then due).
  bool notifyWindowEvent(WindowEvent event, HWND window);
  // Something outside the windows changed what a check finds (the desktop's origin).
  void markCheckDue() { checkDue_ = true; }
  int enumerationCount() const { return enumerationCount_; }
  // The shared tasks changed: the next check builds the list anew.
  void notifyTaskListChange();
  bool isWindowHosted(HWND window);
  void queryDesktopOrigin(int* x, int* y) const;
  bool checkForRefresh();
  void wakeupCall();
  void enumShareableProc(HWND window);
  // False when kMaxIgnoredClasses are held already.
  bool addIgnoredClass(ATOM atom);
  bool isIgnoredClass(ATOM atom) const;

  const WindowRecords& currentList() const { return *current_; }
  const WindowRecords& enumeratedList() const { return *enumerated_; }
  int visibleLayeredCount() const { return visibleLayeredCount_; }
  // In screen coordinates, as the windows' rectangles.
  const XRect& layeredBounds() const { return layeredBounds_; }
  bool isRefreshWanted() const { return refreshWanted_; }
  bool isTimerPending() const { return timerPending_; }
  int taskCount() const { return taskCount_; }

 private:
  void fetchTaskList();
  bool allocateTaskListBuffer(int count);
  void constructEnumWindowList();
  void constructSSAWindowList();
  static bool isWindowListChanged(const WindowRecords& a, const WindowRecords& b);
  bool checkWindowList();
  bool wasVisibleAtLastEnumeration(HWND window) const;

  HCHIInterface& host_;
  const HostedTaskTracker& tasks_;
  WindowListListener& listener_;
  WindowRecords lists_[3];
  WindowRecords* current_;
  WindowRecords* enumerated_;
  WindowRecords* scratch_;
  WindowRecords* screenArea_;
  bool refreshWanted_ = true;
  bool taskListChanged_ = false;
  int taskCount_ = 0;
  int taskCapacity_ = 0;
  std::unique_ptr<uint32_t[]> taskBuffer_;
  bool timerPending_ = false;
  const HostingWindow* lastHit_ = nullptr;
  bool desktopFound_ = false;
  WindowRecords::iterator normalInsertion_;
  WindowRecords::iterator topmostInsertion_;
  int visibleLayeredCount_ = 0;
  XRect layeredBounds_;
  ATOM ignoredClasses_[kMaxIgnoredClasses] = {};
  int ignoredClassCount_ = 0;
  int desktopX_ = 0;
  int desktopY_ = 0;
  bool checking_ = false;
  bool windowEventsActive_ = false;
  bool checkDue_ = true;
  DWORD lastEnumerationTick_ = 0;
  int enumerationCount_ = 0;
  // The visible top-level windows the last enumeration met, sorted: an event for one of them
  // matters even once the window is gone or hidden.
  std::vector<HWND> visibleAtEnumeration_;
  CRITICAL_SECTION lock_;
  TimerRegistration timer_;
};
