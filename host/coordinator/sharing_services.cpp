// What the coordinator offers the panel and the engine's classes: sharing and unsharing, the
// window lists for the panel, remote-control permission, the host identifier and task list.
#include <cstring>

#include "../entry/conf_parameters.h"
#include "../entry/critical_section_lock.h"
#include "../vgp/text_encoding.h"
#include "../vgp/vgp_messages.h"
#include "coordinator_sites.h"
#include "hcm_messages.h"
#include "hosting_coordinator.h"

namespace {

// Turns requests from the panel and the engine into calls on the trackers and managers, and builds
// the messages that tell viewers who the host is and what is shared. Sharing calls check the
// connection and their arguments, then change the task tracker. Window lists go out as copies
// owned by the coordinator, replaced on the next request for the same list. Regions are computed
// lazily: a change marks them stale, and the next query brings them up to date. Public calls nest
// freely because the lock can be taken again by the thread holding it.
constexpr const char* kModuleText = kCoordinatorModuleText;

// The platform's single-byte or multi-byte conversion, chosen once per coordinator.
class CoordinatorCodePage final : public CodePage {
 public:
  explicit CoordinatorCodePage(bool multiByte) : multiByte_(multiByte) {}
  // Answers from the value read when the coordinator was made, while toUnits passes the conversion
  // itself to the system code page.
  bool isMultiByte() const override { return multiByte_; }
  size_t toUnits(const char* text, uint16_t* units, size_t maxUnits) const override {
    return systemCodePage().toUnits(text, units, maxUnits);
  }

 private:
  bool multiByte_;
};

}  // namespace

// ---- Sharing ----

bool HostingCoordinator::shareApp(void* window, bool activate) {
  CoordinatorLock lock;
  // Refused outside a connection, so resumeHosting depends on the new state being stored before it
  // runs.
  if (!isConnected()) return false;
  HWND handle = static_cast<HWND>(window);
  if (!handle || !IsWindow(handle)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteShareNotAWindow);
    return false;
  }
  bool added = taskTracker_->addTaskID(handle, false, activate);
  desktopShared_ = false;
  return added;
}

bool HostingCoordinator::unshareApp(void* window) {
  CoordinatorLock lock;
  // Without a connection this reports success and leaves the task tracker as it is.
  if (!isConnected()) return true;
  HWND handle = static_cast<HWND>(window);
  if (!handle || !IsWindow(handle)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteUnshareNotAWindow);
    return false;
  }
  return taskTracker_->removeTaskID(handle);
}

bool HostingCoordinator::shareSSA(int left, int top, int right, int bottom, char* title) {
  CoordinatorLock lock;
  if (!isConnected()) return false;
  // The area is in screen coordinates, clipped to the virtual screen.
  const XRect screen = regionTracker_->virtualScreen().screenRect();
  // Right and bottom are clipped before the whole-desktop test, left and top after it. On a 1920
  // by 1080 screen at 0,0, a request for -10,-10,2000,1100 becomes 1920 and 1080 on the far sides,
  // passes the test as the whole desktop and ends as 0,0,1920,1080.
  right = right < screen.right ? right : screen.right;
  bottom = bottom < screen.bottom ? bottom : screen.bottom;
  desktopShared_ =
      left <= screen.left && top <= screen.top && right == screen.right && bottom == screen.bottom;
  left = left > screen.left ? left : screen.left;
  // An area wholly beside the screen, or one without width, ends up zero or negative here and is
  // refused before the title is touched.
  if (right - left <= 0) return false;
  top = top > screen.top ? top : screen.top;
  if (bottom - top <= 0) return false;
  const char* text = title ? title : "";
  // Keeps at most 63 characters, leaving room for the terminator.
  size_t length = strnlen(text, sizeof(ssaTitle_) - 1);
  // The source may be ssaTitle_ itself, when resumeHosting has no saved title, so the two ranges
  // can overlap.
  memmove(ssaTitle_, text, length);
  ssaTitle_[length] = '\0';
  return taskTracker_->addSSA(screenAreaWindow(), left, top, right, bottom);
}

bool HostingCoordinator::unshareSSA() {
  CoordinatorLock lock;
  if (!isConnected()) return true;
  // If the tracker refuses, desktopShared_ keeps its value.
  if (!taskTracker_->removeSSA(screenAreaWindow())) return false;
  desktopShared_ = false;
  return true;
}

// ---- Window lists for the panel ----

void HostingCoordinator::clearCopyList(HostingWindowList& copies) {
  // The list owns its records, so they are deleted before the pointers are dropped.
  for (HostingWindow* window : copies) delete window;
  copies.clear();
}

int HostingCoordinator::fillCopyList(HostingWindowList& copies,
                                     const std::vector<const HostingWindow*>& records,
                                     HostingWindowList** out) {
  // Appends to the list, so callers empty it first. Copies are made because the tracker's own
  // records may change once the lock is released.
  for (const HostingWindow* record : records) copies.push_back(new HostingWindow(*record));
  if (out) *out = &copies;
  return static_cast<int>(records.size());
}

int HostingCoordinator::retrieveSharedAppList(HostingWindowList** out) {
  CoordinatorLock lock;
  // Ends the life of the records handed out by the previous call; a caller must not keep them
  // across two requests.
  clearCopyList(sharedAppCopy_);
  windowTracker_->checkForRefresh();
  std::vector<const HostingWindow*> records;
  for (const auto& record : windowTracker_->currentList()) {
    if (record->isTopLevelShared()) records.push_back(record.get());
  }
  return fillCopyList(sharedAppCopy_, records, out);
}

int HostingCoordinator::retrieveShareableAppList(HostingWindowList** out) {
  CoordinatorLock lock;
  clearCopyList(shareableAppCopy_);
  // Refreshes just when nothing has been enumerated yet; otherwise the answer comes from the last
  // enumeration.
  if (windowTracker_->enumeratedList().empty()) windowTracker_->checkForRefresh();
  std::vector<const HostingWindow*> records;
  for (const auto& record : windowTracker_->enumeratedList()) {
    if (record->isTopLevel()) records.push_back(record.get());
  }
  return fillCopyList(shareableAppCopy_, records, out);
}

// ---- Remote control ----

void HostingCoordinator::allowRemoteControl() {
  CoordinatorLock lock;
  // The posted command is a toggle, so it is right only when the current state is the opposite of
  // the one wanted. If permission is already given, the notification is simply repeated.
  if (inputManager_->isRemoteControlPermitted()) {
    notifyPermitRemoteControl();
  } else {
    postToSelf(WM_COMMAND, IDM_TOGGLE_REMOTE_CONTROL, 0, kSiteToggleRemotePost);
  }
}

void HostingCoordinator::disallowRemoteControl() {
  CoordinatorLock lock;
  // The mirror of allowRemoteControl: the toggle is posted only while permission is still given.
  if (!inputManager_->isRemoteControlPermitted()) {
    notifyRefuseRemoteControl();
  } else {
    postToSelf(WM_COMMAND, IDM_TOGGLE_REMOTE_CONTROL, 0, kSiteToggleRemotePost);
  }
}

void HostingCoordinator::notifyPermitRemoteControl() {
  CoordinatorLock lock;
  if (panel()) panel()->notifyPermitRemoteControl();
  if (screenSaverSuppressed_) return;  // already off, and ours to switch on again
  BOOL active = FALSE;
  if (!SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteScreenSaverRead);
    // An unreadable setting counts as off, so the screen saver is neither switched off now nor
    // switched on later.
    active = FALSE;
  }
  // Remembers whether the saver was on. If the user had it off, notifyRefuseRemoteControl leaves
  // it off.
  screenSaverSuppressed_ = active != FALSE;
  // Off for this session only: the user's profile is not written.
  if (active && !SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteScreenSaverOff);
    // The saver is still running, so there is nothing to give back later.
    screenSaverSuppressed_ = false;
  }
}

void HostingCoordinator::notifyRefuseRemoteControl() {
  CoordinatorLock lock;
  if (panel()) panel()->notifyRefuseRemoteControl();
  if (!screenSaverSuppressed_) return;
  if (!SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteScreenSaverOn);
  }
  // Cleared even when switching on failed, so a later refusal does not try again.
  screenSaverSuppressed_ = false;
}

// ---- Messages to the viewers ----

size_t HostingCoordinator::encodeUTF(const char* text, uint8_t* out, size_t capacity) {
  // The leading colons are needed: inside the class the plain name finds this member, which hides
  // the free function.
  return ::encodeUTF(CoordinatorCodePage(multiByteCodePage_), text, out, capacity);
}

const char* HostingCoordinator::getReadableWindowTitle(const HostingWindow& window) {
  // Falls back from the record's title to the panel's text and then to a constant. The pointer may
  // belong to the record, so it must not outlive it.
  if (window.title()) return window.title();
  const char* untitled = panel() ? panel()->getTitlelessWindowName() : nullptr;
  return untitled ? untitled : kUntitledWindowName;
}

void HostingCoordinator::sendHostIdentifier() {
  CoordinatorLock lock;
  const char* identifier = confParameters_ ? confParameters_->hostIdentifier.c_str() : "";
  uint8_t encoded[kVgpHostIdentifierMax];
  // This first encoding serves to measure the text. For 10 encoded bytes a buffer of 13 is
  // requested, and buildHostIdentifier encodes the text again into it.
  size_t n = encodeUTF(identifier, encoded, sizeof(encoded));
  uint8_t* area = fetchVGPSendBuffer(static_cast<int>(n + 3), nullptr, true);
  if (!area) return;
  size_t length =
      buildHostIdentifier(area, n + 3, CoordinatorCodePage(multiByteCodePage_), identifier);
  sendVGP(&area, static_cast<int>(length));
}

void HostingCoordinator::sendTaskList() {
  CoordinatorLock lock;
  // Nothing is marked pending here, because notifyHostingStarted does that itself when hosting
  // begins.
  if (!hostingStarted_) return;
  if (!queue_.isAllocationPermitted()) {
    // The client is still draining the queue; skipping the list here would lose it for good.
    taskListPending_ = true;
    return;
  }
  windowTracker_->checkForRefresh();
  std::vector<VgpTaskEntry> entries;
  for (const auto& record : windowTracker_->currentList()) {
    if (!record->isTopLevelShared()) continue;
    // Window handles carry no more than 32 significant bits, even in a 64-bit process, so the cast
    // keeps them whole.
    entries.push_back({static_cast<int32_t>(reinterpret_cast<intptr_t>(record->window())),
                       getReadableWindowTitle(*record)});
  }
  if (entries.empty()) {
    taskListPending_ = false;  // nothing shared, nothing to send
    return;
  }
  CoordinatorCodePage codePage(multiByteCodePage_);
  size_t size = taskListSize(codePage, entries.data(), entries.size());
  int capacity = 0;
  // The size is measured first, and a list larger than the large buffer is not requested at all.
  uint8_t* area = size <= kVgpLargeBufferSize
                      ? fetchVGPSendBuffer(static_cast<int>(size), &capacity, false)
                      : nullptr;
  if (!area) {
    taskListPending_ = true;  // tried again on the next output cycle
    return;
  }
  size_t length =
      buildTaskList(area, static_cast<size_t>(capacity), codePage, entries.data(), entries.size());
  taskListPending_ = false;
  // Compares the finished bytes with the last list sent, so a change in a title or in the order
  // counts as a new list.
  if (length == 0 || (static_cast<int>(length) == lastTaskListSize_ && lastTaskList_ &&
                      memcmp(area, lastTaskList_.get(), length) == 0)) {
    sendVGP(&area, 0);  // the viewers have this list already
    return;
  }
  // The copy is taken before sendVGP, which takes over the buffer.
  lastTaskListSize_ = static_cast<int>(length);
  lastTaskList_.reset(new uint8_t[length]);
  memcpy(lastTaskList_.get(), area, length);
  sendVGP(&area, static_cast<int>(length));
}

// ---- Queries and notifications ----

void HostingCoordinator::notifyHostedRegionChange() {
  CoordinatorLock lock;
  if (outputManager_) outputManager_->notifyHostedRegionChanged();
  inputManager_->notifyHostedRegionChanged();
  taskTracker_->notifyHostedRegionChanged();
}

void HostingCoordinator::retrieveScreenConfig(int* width, int* height, int* bitsPerPixel,
                                              int* mode) {
  CoordinatorLock lock;
  // Each value is optional; a null pointer skips it.
  if (width) *width = regionTracker_->screenWidth();
  if (height) *height = regionTracker_->screenHeight();
  if (bitsPerPixel) *bitsPerPixel = regionTracker_->bitsPerPixel();
  if (mode) *mode = colorMode_;
}

void HostingCoordinator::notifyScreenConfigChange() {
  CoordinatorLock lock;
  // A shared desktop stands for the whole screen, whatever its size and place now: the window
  // tracker's next check finds the screen area changed, and the output manager sends what is new.
  if (desktopShared_) taskTracker_->resizeSSA(regionTracker_->virtualScreen().screenRect());
  windowTracker_->markCheckDue();  // the desktop's origin may have moved
  if (outputManager_) outputManager_->notifyScreenConfigChange();
  // The regions are in viewer coordinates, which a new virtual screen moves.
  if (inputManager_) inputManager_->notifyHostedRegionChanged();
  if (regionTracker_->hostingActive) {
    regionTracker_->regionsStale = true;
    notifyHostedRegionChange();
  }
}

void HostingCoordinator::notifyForegroundNotShared(const HostingWindow* topShared,
                                                   const HostingWindow* foreground) {
  if (!panel()) return;
  // The panel reads the records during the call only.
  ForegroundNotSharedInfo info{};
  info.foregroundWindow = const_cast<HostingWindow*>(foreground);
  info.previousSharedWindow = const_cast<HostingWindow*>(topShared);
  panel()->callback(1, 1, &info);
}

void HostingCoordinator::refreshRegionsIfStale() {
  // Several changes in a row cost one update, made when a region is next asked for. Takes no lock
  // around the whole step, so callers must hold it.
  if (!regionTracker_->regionsStale) return;
  const WindowRecords* windows = nullptr;
  retrieveWindowList(&windows);
  RegionUpdate update = regionTracker_->updateRegions(*windows, overpaint_, GetForegroundWindow());
  // Cleared before the panel is told, so a region query made from its callback does not start
  // another update.
  regionTracker_->regionsStale = false;
  if (update.foregroundLeftShared()) {
    notifyForegroundNotShared(update.topShared, update.foregroundNotShared);
  }
}

void HostingCoordinator::retrieveRegion(Region& source, Region* target) {
  // A null target returns before the update, so stale regions stay marked.
  if (!target) return;
  refreshRegionsIfStale();
  // addTo adds to what the target already holds, so old contents are removed first.
  target->setToRect(0, 0, 0, 0);
  source.addTo(target);
}

void HostingCoordinator::retrieveHostedRegion(Region* target) {
  CoordinatorLock lock;
  // The region is passed by reference before it is refreshed, so retrieveRegion copies the updated
  // contents.
  retrieveRegion(regionTracker_->hostedRegion(), target);
}

void HostingCoordinator::retrieveObscuredRegion(Region* target) {
  CoordinatorLock lock;
  retrieveRegion(regionTracker_->obscuredRegion(), target);
}

void HostingCoordinator::retrieveNoDrawRegion(Region* target) {
  CoordinatorLock lock;
  retrieveRegion(regionTracker_->noDrawRegion(), target);
}

bool HostingCoordinator::isPointInHostedRegion(int x, int y) {
  CoordinatorLock lock;
  refreshRegionsIfStale();
  return regionTracker_->isPointInHostedRegion(x, y);
}

bool HostingCoordinator::isSSADefined() {
  CoordinatorLock lock;
  return taskTracker_->isScreenAreaMode();
}

bool HostingCoordinator::retrieveSSAData(int& left, int& top, int& right, int& bottom,
                                         HWND& pseudoWindow) {
  CoordinatorLock lock;
  // Set even when the call returns false; the four coordinates are written only on success.
  pseudoWindow = screenAreaWindow();
  const XRect* area = taskTracker_->screenArea();
  if (!taskTracker_->isScreenAreaMode() || !area) return false;
  left = area->left;
  top = area->top;
  right = area->right;
  bottom = area->bottom;
  return true;
}
