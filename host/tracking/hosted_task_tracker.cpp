/*
 * Keeps the list of shared tasks and tells the host window about changes through posted messages.
 * A window is resolved to the id of its creating thread, and lookups compare those ids. A shared
 * screen area lives in the same list as a pseudo task with id 0, and while it is there no other
 * task can be added. Window-list checks drop tasks whose windows stay away, a change of the active
 * shared window goes out through the queue, and activateTask handles the viewers' requests in the
 * other direction. Nothing here takes a lock, so calls rely on the engine's.
 */
#include "hosted_task_tracker.h"

#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hcm_messages.h"
#include "hosting_contract.h"

namespace {

constexpr char kModuleText[] = "HostedTaskTracker";
constexpr int kSiteStartedPost = 364;
constexpr int kSiteAddChangePost = 377;
constexpr int kSiteStoppedPost = 556;
constexpr int kSiteRemoveChangePost = 574;
constexpr int kSiteRemoveAllPost = 778;
constexpr int kSitePlacementRead = 1070;
constexpr int kSitePlacementWrite = 1081;

}  // namespace

// The id is 0 for a null window, the screen-area pseudo window and a window that no longer exists.
// Callers that need a real task therefore test for 0 as well as searching the list.
HostedTask::HostedTask(HWND window)
    : taskId_(window && window != screenAreaWindow() && IsWindow(window)
                  ? GetWindowThreadProcessId(window, nullptr)
                  : 0),
      window_(window) {}

HostedTaskTracker::HostedTaskTracker(HCHIInterface& host, OutboundQueue& queue)
    : host_(host), queue_(queue), desktopWindow_(GetDesktopWindow()) {}

void HostedTaskTracker::report(int site) {
  host_.setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

HostedTaskTracker::~HostedTaskTracker() = default;

void HostedTaskTracker::post(UINT message, WPARAM first, int failureSite) {
  if (!PostMessageA(host_.getHwnd(), message, first, 0)) report(failureSite);
}

const HostedTask* HostedTaskTracker::findTask(uint32_t taskId) const {
  for (const auto& task : tasks_) {
    if (task->taskId() == taskId) return task.get();
  }
  return nullptr;
}

bool HostedTaskTracker::addTaskID(HWND window, bool screenArea, bool activate) {
  if (screenAreaMode_) return false;
  auto task = std::make_unique<HostedTask>(window);
  // Compared by thread, so a second window of a thread that is already shared is refused. Nothing
  // has been changed up to this point.
  if (findTask(task->taskId())) return false;
  screenAreaMode_ = screenArea;
  ++taskCount_;
  tasks_.push_front(std::move(task));
  // Posted before the list change, so the receiver learns that hosting started before it hears of
  // the new list.
  if (taskCount_ == 1) post(HCM_HOSTING_STARTED, 0, kSiteStartedPost);
  post(HCM_TASK_LIST_CHANGE, 0, kSiteAddChangePost);
  if (window == screenAreaWindow() || !activate) return true;

  // Starts from the popup last active, such as an open dialog, and climbs to its top-level window.
  HWND top = getTopParent(GetLastActivePopup(window));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(top, &placement);
  if (maximizeOnShare || foregroundOnShare) {
    // A window without a maximize box is not maximized even when maximizeOnShare is set; it is
    // only restored if minimized.
    if (GetWindowLongA(top, GWL_STYLE) & WS_MAXIMIZEBOX) {
      if (maximizeOnShare) {
        placement.showCmd = SW_SHOWMAXIMIZED;
      } else if (IsIconic(top)) {
        placement.showCmd = SW_RESTORE;
      }
      SetWindowPlacement(top, &placement);
    } else if (IsIconic(top)) {
      placement.showCmd = SW_SHOWNORMAL;
      SetWindowPlacement(top, &placement);
    }
    if (foregroundOnShare) SetForegroundWindow(top);
    PostMessageA(host_.getHwnd(), HCM_APP_SHARED, reinterpret_cast<WPARAM>(top), 0);
  }
  return true;
}

HWND HostedTaskTracker::getTopParent(HWND window) const {
  while (window) {
    HWND parent = GetParent(window);
    // For an owned top-level window GetParent returns the owner. The climb stops there, so a
    // dialog counts as its own top window and not as part of its owner.
    if (!parent || parent == GetWindow(window, GW_OWNER) || parent == desktopWindow_) break;
    window = parent;
  }
  return window;
}

void HostedTaskTracker::removeTask(const HostedTask* task) {
  // The task must be in the list, because the count drops whether or not the loop finds it.
  --taskCount_;
  // Take ownership out of the list first: the task is read until it is deleted.
  std::unique_ptr<HostedTask> removed;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->get() == task) {
      removed = std::move(*it);
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  if (taskCount_ == 0) {
    post(HCM_HOSTING_STOPPED, 0, kSiteStoppedPost);
    // Without this, addTaskID would keep refusing every later share.
    screenAreaMode_ = false;
  }
  post(HCM_TASK_LIST_CHANGE, 0, kSiteRemoveChangePost);
}

bool HostedTaskTracker::removeTaskID(HWND window) {
  // Any window of the same thread will do, not just the one that was shared.
  HostedTask probe(window);
  const HostedTask* task = findTask(probe.taskId());
  if (!task) return false;
  removeTask(task);
  return true;
}

bool HostedTaskTracker::addSSA(HWND pseudoWindow, int left, int top, int right, int bottom) {
  if (taskCount_ != 0 || !addTaskID(pseudoWindow, true, false)) return false;
  screenArea_ = std::make_unique<XRect>(left, top, right, bottom);
  return true;
}

bool HostedTaskTracker::resizeSSA(const XRect& area) {
  if (!screenAreaMode_ || !screenArea_) return false;
  *screenArea_ = area;
  return true;
}

bool HostedTaskTracker::removeSSA(HWND pseudoWindow) {
  if (!screenAreaMode_ || !removeTaskID(pseudoWindow)) return false;
  screenArea_.reset();
  return true;
}

bool HostedTaskTracker::removeAll() {
  if (taskCount_ == 0 || tasks_.empty()) {
    // The stop notice goes out even when nothing is shared, but without a list change.
    post(HCM_HOSTING_STOPPED, 0, kSiteRemoveAllPost);
    return true;
  }
  // Goes through removeSSA so that the stored rectangle is released too.
  if (screenAreaMode_) return removeSSA(screenAreaWindow());
  while (!tasks_.empty()) removeTask(tasks_.front().get());
  return true;
}

bool HostedTaskTracker::findActiveTaskID(HWND* window) {
  HWND foreground = GetForegroundWindow();
  if (!foreground) return false;
  HostedTask probe(foreground);
  // A foreground window that has just closed resolves to 0, which would otherwise match the
  // screen-area pseudo task.
  if (!findTask(probe.taskId()) || probe.taskId() == 0) return false;
  if (window) *window = foreground;
  return true;
}

// Returns the number of tasks, not the number written: with 5 tasks and a capacity of 3 it fills 3
// entries, newest first, and returns 5. A null buffer just asks for the count.
int HostedTaskTracker::retrieveTaskList(uint32_t* buffer, int capacity) const {
  int i = 0;
  for (const auto& task : tasks_) {
    if (i >= capacity || !buffer) break;
    buffer[i++] = task->taskId();
  }
  return taskCount_;
}

bool HostedTaskTracker::isWindowTaskTracked(HWND window) const {
  HostedTask probe(window);
  return probe.taskId() != 0 && findTask(probe.taskId()) != nullptr;
}

bool HostedTaskTracker::notifyWindowListChange(const WindowRecords& windows) {
  // The pseudo task's id 0 belongs to no real window, so checking it against the list would drop
  // the screen area.
  if (screenAreaMode_ || taskCount_ == 0) return false;
  bool missing = false;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    HostedTask* task = it->get();
    ++it;  // removeTask erases the task's entry
    bool found = false;
    for (const auto& record : windows) {
      if (record->thread() == task->taskId()) {
        found = true;
        break;
      }
    }
    if (found) {
      task->missingCount = 0;
      continue;
    }
    ++task->missingCount;
    missing = true;
    // Misses 1 to 6 in a row are tolerated and the seventh removes the task; one sighting sets the
    // count back to 0. The pass that removes a task still returns true.
    if (task->missingCount > kMaxMissingChecks) removeTask(task);
  }
  return missing;
}

void HostedTaskTracker::lookForActiveTaskChange() {
  if (screenAreaMode_) return;
  HWND active = nullptr;
  // Moving to an unshared window and back to the same shared one sends nothing, because
  // lastActiveWindow_ keeps its value in between.
  if (!findActiveTaskID(&active) || active == lastActiveWindow_) return;
  uint8_t* area = queue_.fetchVGPSendBuffer(static_cast<int>(kVgpActiveTaskLength), nullptr, true);
  if (!area) return;  // reported again on the next change
  // Window handles have only 32 significant bits, even in a 64-bit process, so the narrowing loses
  // nothing.
  size_t length = buildActiveTask(area, kVgpActiveTaskLength,
                                  static_cast<int32_t>(reinterpret_cast<intptr_t>(active)));
  queue_.sendVGP(&area, static_cast<int>(length));
  lastActiveWindow_ = active;
}

void HostedTaskTracker::activateTask(const uint8_t* message, size_t length) {
  // The length is checked first because the handle is read from bytes 3 to 6.
  if (!message || length < kVgpActivateTaskMin) return;
  uint32_t handle = vgpGet32(message + 3);
  if (handle == kVgpScreenAreaWindow) return;
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
  // Viewers may bring forward shared applications only, not any window of this desktop.
  if (!IsWindow(window) || !isWindowTaskTracked(window)) return;
  if (IsIconic(window)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement)) report(kSitePlacementRead);
    // A window that was maximized before it was minimized comes back maximized; others return to
    // their normal size.
    placement.showCmd = (placement.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_RESTORE;
    if (!SetWindowPlacement(window, &placement)) report(kSitePlacementWrite);
  }
  SetForegroundWindow(window);
}
