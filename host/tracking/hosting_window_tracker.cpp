#include "hosting_window_tracker.h"

#include <algorithm>
#include <cstring>

#include "hosted_task_tracker.h"
#include "hosting_contract.h"

bool HWTExists = false;

namespace {

constexpr char kModuleText[] = "HostingWindowTracker";
constexpr int kSiteEnumFailed = 530;

BOOL CALLBACK EnumShareableProc(HWND window, LPARAM tracker) {
  if (!HWTExists) return FALSE;
  // Windows of an ignored class are skipped there, once the window is known to be visible.
  reinterpret_cast<HostingWindowTracker*>(tracker)->enumShareableProc(window);
  return TRUE;
}

void HWTTimerCallback(void* tracker) {
  if (HWTExists) static_cast<HostingWindowTracker*>(tracker)->wakeupCall();
}

// An IME conversion window of any version: "msime9?cnv".
bool isImeConversionWindow(const char* className) {
  // Works on a copy with the version character masked: msime98cnv becomes msime9Xcnv and matches.
  char name[HostingWindow::kClassNameSize];
  strncpy(name, className, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
  if (strlen(name) >= 7) name[6] = 'X';
  return strcmp(name, "msime9Xcnv") == 0;
}

}  // namespace

HostingWindowTracker::HostingWindowTracker(HCHIInterface& host, PeriodTimer& timer,
                                           const HostedTaskTracker& tasks,
                                           WindowListListener& listener)
    : host_(host),
      tasks_(tasks),
      listener_(listener),
      current_(&lists_[0]),
      enumerated_(&lists_[0]),
      scratch_(&lists_[1]),
      screenArea_(&lists_[2]),
      timer_(timer) {
  InitializeCriticalSection(&lock_);
  HWTExists = true;
}

HostingWindowTracker::~HostingWindowTracker() {
  HWTExists = false;
  timer_.stop();
  for (WindowRecords& list : lists_) list.clear();
  DeleteCriticalSection(&lock_);
}

bool HostingWindowTracker::addIgnoredClass(ATOM atom) {
  if (ignoredClassCount_ >= kMaxIgnoredClasses) return false;
  ignoredClasses_[ignoredClassCount_++] = atom;
  checkDue_ = true;
  return true;
}

bool HostingWindowTracker::isIgnoredClass(ATOM atom) const {
  for (int i = 0; i < ignoredClassCount_; ++i) {
    if (ignoredClasses_[i] == atom) return true;
  }
  return false;
}

void HostingWindowTracker::queryDesktopOrigin(int* x, int* y) const {
  if (x) *x = desktopX_;
  if (y) *y = desktopY_;
}

bool HostingWindowTracker::checkForUpdates() {
  return checkWindowList();
}

bool HostingWindowTracker::isCheckDue(DWORD now) const {
  return !windowEventsActive_ || checkDue_ || taskListChanged_ ||
         now - lastEnumerationTick_ >= kSafetyNetMs;
}

void HostingWindowTracker::setWindowEventsActive(bool active) {
  windowEventsActive_ = active;
  checkDue_ = true;  // what happened before the events came is not known
}

bool HostingWindowTracker::wasVisibleAtLastEnumeration(HWND window) const {
  return std::binary_search(visibleAtEnumeration_.begin(), visibleAtEnumeration_.end(), window);
}

bool HostingWindowTracker::notifyWindowEvent(WindowEvent event, HWND window) {
  const HWND desktop = GetDesktopWindow();
  // A change of focus or of the foreground may have raised any window, and so does a restacking
  // of the desktop's children; the other events are about the window itself, which matters when
  // the last enumeration saw it or could see it now.
  bool matters = event == WindowEvent::kFocus || event == WindowEvent::kForeground ||
                 (event == WindowEvent::kReordered && window == desktop) ||
                 wasVisibleAtLastEnumeration(window);
  if (!matters) matters = IsWindowVisible(window) && GetAncestor(window, GA_PARENT) == desktop;
  if (matters) checkDue_ = true;
  return matters;
}

void HostingWindowTracker::notifyTaskListChange() {
  taskListChanged_ = true;
  refreshWanted_ = true;
}

// The refresh comes first because it may replace the list and clear lastHit_. The remembered
// record answers repeated questions about one window without a search.
bool HostingWindowTracker::isWindowHosted(HWND window) {
  checkForRefresh();
  if (lastHit_ && lastHit_->window() == window && lastHit_->isShared()) return true;
  for (const auto& record : *current_) {
    if (record->window() == window && record->isShared()) {
      lastHit_ = record.get();
      return true;
    }
  }
  return false;
}

bool HostingWindowTracker::allocateTaskListBuffer(int count) {
  // The larger of the need and 32 more than now: from 0, 5 tasks give room for 32 and 40 tasks
  // give room for 40.
  int capacity =
      count > taskCapacity_ + kTaskBufferGrowth ? count : taskCapacity_ + kTaskBufferGrowth;
  std::unique_ptr<uint32_t[]> grown(new (std::nothrow) uint32_t[static_cast<size_t>(capacity)]());
  if (!grown) return false;
  taskBuffer_ = std::move(grown);
  taskCapacity_ = capacity;
  return true;
}

void HostingWindowTracker::fetchTaskList() {
  if (!taskListChanged_) return;
  int oldCount = taskCount_;
  // The first read has no buffer and merely learns the count: with 3 tasks, 3 exceeds the capacity
  // of 0, so the buffer grows and the ids are read again.
  taskCount_ = tasks_.retrieveTaskList(taskBuffer_.get(), taskCapacity_);
  taskListChanged_ = false;
  if (taskCount_ > taskCapacity_) {
    if (allocateTaskListBuffer(taskCount_)) {
      taskCount_ = tasks_.retrieveTaskList(taskBuffer_.get(), taskCapacity_);
    } else {
      taskCount_ = oldCount;
      taskListChanged_ = true;  // the next check tries again
    }
  }
  if (taskCount_ > taskCapacity_) taskCount_ = taskCapacity_;
}

void HostingWindowTracker::constructEnumWindowList() {
  ++enumerationCount_;
  // Before the enumeration: an event that comes while it runs (the engine's lock is given up
  // around title reads) makes the next check due again.
  checkDue_ = false;
  lastEnumerationTick_ = GetTickCount();
  visibleAtEnumeration_.clear();
  desktopX_ = GetSystemMetrics(SM_XVIRTUALSCREEN);
  desktopY_ = GetSystemMetrics(SM_YVIRTUALSCREEN);
  desktopFound_ = false;
  normalInsertion_ = scratch_->end();
  topmostInsertion_ = scratch_->end();
  visibleLayeredCount_ = 0;
  layeredBounds_ = XRect();
  if (!EnumWindows(EnumShareableProc, reinterpret_cast<LPARAM>(this)) && HWTExists) {
    host_.setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteEnumFailed);
  }
  std::sort(visibleAtEnumeration_.begin(), visibleAtEnumeration_.end());
}

void HostingWindowTracker::enumShareableProc(HWND window) {
  // Style first: most top-level windows are hidden, and a hidden window is neither a visible
  // layered window nor trackable, so nothing more is read of it. A style of 0 may be a failed
  // read; such windows take the record's path below, which reports.
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if (style != 0 && !(style & WS_VISIBLE)) return;
  if (ignoredClassCount_ != 0) {
    ATOM atom = static_cast<ATOM>(GetClassLongA(window, GCW_ATOM));
    if (atom != 0 && isIgnoredClass(atom)) return;
  }
  visibleAtEnumeration_.push_back(window);
  LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  XRect rect;
  // In screen coordinates, as the records' rectangles.
  const bool rectRead = GetWindowRect(window, &rect) != 0;
  if ((exStyle & WS_EX_LAYERED) && (style & WS_VISIBLE)) {
    ++visibleLayeredCount_;
    UnionRect(&layeredBounds_, &layeredBounds_, &rect);
  }
  // A see-through or empty window is never trackable either: its record, whose title read
  // alone can cost a round trip, is not built.
  const bool stylesRead = style != 0 || exStyle != 0;
  if (stylesRead && (exStyle & WS_EX_TRANSPARENT)) return;
  if (rectRead && (rect.right - rect.left < 1 || rect.bottom - rect.top < 1)) return;
  char className[HostingWindow::kClassNameSize] = {};
  GetClassNameA(window, className, sizeof(className));
  if (isImeConversionWindow(className)) return;

  std::unique_ptr<HostingWindow> record;
  if (stylesRead && rectRead) {
    const WindowFacts facts{rect, style, exStyle, className};
    record = std::make_unique<HostingWindow>(window, facts, taskBuffer_.get(), taskCount_, &host_);
  } else {
    record = std::make_unique<HostingWindow>(window, taskBuffer_.get(), taskCount_, &host_);
  }
  if (!record->isTrackable()) return;
  const bool topmost = (exStyle & WS_EX_TOPMOST) != 0;
  if (!desktopFound_) {
    scratch_->push_front(std::move(record));
  } else {
    scratch_->insert(topmost ? topmostInsertion_ : normalInsertion_, std::move(record));
  }
  if (strcmp(className, "Progman") == 0) {
    desktopFound_ = true;
    topmostInsertion_ = scratch_->end();
  }
  if (desktopFound_) {
    WindowRecords::iterator& point = topmost ? topmostInsertion_ : normalInsertion_;
    if (point != scratch_->begin()) --point;
  } else if (topmost) {
    normalInsertion_ = scratch_->begin();
  }
}

void HostingWindowTracker::constructSSAWindowList() {
  int left = 0, top = 0, right = 0, bottom = 0;
  HWND pseudo = nullptr;
  host_.retrieveSSAData(left, top, right, bottom, pseudo);
  // The record keeps a pointer to the host's title, not a copy, so that string has to last as long
  // as the record.
  scratch_->push_back(
      std::make_unique<HostingWindow>(pseudo, left, top, right, bottom, host_.getSSATitle()));
}

// Records are compared position by position, so the same windows in another Z order count as a
// change.
bool HostingWindowTracker::isWindowListChanged(const WindowRecords& a, const WindowRecords& b) {
  if (a.size() != b.size()) return true;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (!(*i)->isSame(**j)) return true;
  }
  return false;
}

bool HostingWindowTracker::checkWindowList() {
  // Title reads release the engine's lock, so another thread can get here during a check. It is
  // told of no change instead of building into the same scratch list.
  if (checking_) return false;
  checking_ = true;
  fetchTaskList();
  constructEnumWindowList();
  bool enumeratedChanged = isWindowListChanged(*enumerated_, *scratch_);
  if (enumeratedChanged) std::swap(enumerated_, scratch_);
  // The new list when nothing changed (records handed out stay valid), else the old one; should
  // that be the current list, the current list is replaced below.
  scratch_->clear();
  bool screenAreaChanged = false;
  WindowRecords* candidate = enumerated_;
  if (host_.isSSADefined()) {
    constructSSAWindowList();
    screenAreaChanged = isWindowListChanged(*scratch_, *screenArea_);
    if (screenAreaChanged) std::swap(scratch_, screenArea_);
    scratch_->clear();
    candidate = screenArea_;
  }
  bool result = false;
  // The third test catches the move between desktop and screen area, where neither list changed
  // but the other one is now in use.
  if (enumeratedChanged || screenAreaChanged || isWindowListChanged(*candidate, *current_)) {
    current_ = candidate;
    lastHit_ = nullptr;
    result = true;
  }
  if (taskCount_ != 0) refreshWanted_ = false;
  checking_ = false;
  return result;
}

bool HostingWindowTracker::checkForRefresh() {
  if (!refreshWanted_) return false;
  // Testing and setting timerPending_ under lock_ lets one thread through. The flag stands for a
  // running check and for a waiting timer alike, so with nothing shared, calls made while the 1500
  // ms timer runs do nothing.
  EnterCriticalSection(&lock_);
  if (timerPending_) {
    LeaveCriticalSection(&lock_);
    return false;
  }
  timerPending_ = true;
  LeaveCriticalSection(&lock_);
  bool result = checkWindowList();
  if (taskCount_ != 0) {
    timerPending_ = false;
    refreshWanted_ = false;
  } else if (!timer_.start(host_.getHwnd(), kRefreshMs, HWTTimerCallback, this, true)) {
    // Without a timer nothing would clear the flag later, so it is cleared here and the next call
    // may check again.
    timerPending_ = false;
  }
  return result;
}

void HostingWindowTracker::wakeupCall() {
  if (!timerPending_) return;
  // Cleared before checkForRefresh, which refuses while it is set. A change goes to the listener
  // here because no caller is waiting for the result.
  timerPending_ = false;
  timer_.forget();  // the one-shot slot is already free
  if (taskCount_ == 0 && checkForRefresh()) listener_.notifyWindowListChange();
}
