#include "hosting_coordinator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../entry/conf_parameters.h"
#include "../entry/critical_section_lock.h"
#include "../entry/host_entry.h"
#include "../entry/java_thread_env.h"
#include "../vgp/text_encoding.h"
#include "../vgp/vgp_messages.h"
#include "hcm_messages.h"

HostingCoordinator* pHC = nullptr;

namespace {

constexpr char kModuleText[] = "HostingCoordinator";
constexpr UINT kErrorTextResource = 5000;
constexpr int kErrorTextSize = 128;

// Error-report sites of this class.
constexpr int kSiteDrainRepostFailed = 891;
constexpr int kSiteMenuEntryUnreadable = 1298;
constexpr int kSiteRefusedKnownType = 1475;
constexpr int kSiteUnknownType = 1486;
constexpr int kSiteInboundTooShort = 1490;   // shorter than its type's fields
constexpr int kSiteInboundMalformed = 1541;  // no data, length 0 or less, or too long
constexpr int kSiteVgpPostFailed = 1546;
constexpr int kSiteDestroyPostFailed = 2642;
constexpr int kSiteDrainPostFailed = 2798;
constexpr int kSiteClosePostFailed = 3725;

// No inbound message is longer than the largest outbound one.
constexpr int kMaxInboundLength = static_cast<int>(kVgpLargeBufferSize);

HANDLE sProcessContext = nullptr;

// True when [address, address + size) is committed, readable memory of this process.
bool isReadable(const void* address, size_t size) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(address, &info, sizeof(info)) || info.State != MEM_COMMIT) return false;
  const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (!(info.Protect & readable) || (info.Protect & PAGE_GUARD)) return false;
  auto end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
  return static_cast<const char*>(address) + size <= end;
}

}  // namespace

HostingCoordinator::HostingCoordinator(HINSTANCE instance, HWND window, JavaVM* javaVM,
                                       jclass traceClass, jmethodID traceMethod, int colorMode)
    : hInstance_(instance),
      hwnd_(window),
      appThread_(GetWindowThreadProcessId(window, nullptr)),
      periodTimer_(this),
      colorMode_(colorMode),
      javaVM_(javaVM),
      traceClass_(traceClass),
      traceMethod_(traceMethod) {
  pHC = this;
  sProcessContext = GetCurrentProcess();
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(hInstance_, path, sizeof(path));
  if (length > 0 && length < sizeof(path)) {
    char* slash = strrchr(path, '\\');
    if (slash) {
      slash[1] = '\0';
      memcpy(moduleDirectory_, path, static_cast<size_t>(slash - path) + 2);
    }
  }
  osVersion_ = computeOsVersion();
  regionTracker_ = std::make_unique<HostedRegionTracker>();
  taskTracker_ = std::make_unique<HostedTaskTracker>();
  windowTracker_ = std::make_unique<HostingWindowTracker>();
  outputManager_ = std::make_unique<HostingOutputManager>(colorMode_);
  inputManager_ = std::make_unique<HostingInputManager>();
  multiByteCodePage_ = systemCodePage().isMultiByte();
  loadPanel();
}

void HostingCoordinator::loadPanel() {
  // The panel library sits beside host.dll; the path is built in a 128-character area and a
  // longer one is not tried (the engine then runs without a user interface).
  constexpr size_t kPanelPathSize = 128;
  static constexpr char kPanelName[] = "HostingPanel.dll";
  size_t directoryLength = strlen(moduleDirectory_);
  if (directoryLength == 0 || directoryLength + sizeof(kPanelName) > kPanelPathSize) return;
  char path[kPanelPathSize];
  memcpy(path, moduleDirectory_, directoryLength);
  memcpy(path + directoryLength, kPanelName, sizeof(kPanelName));
  panelLibrary_ = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!panelLibrary_) return;
  panelGetInstance_ = reinterpret_cast<GetInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(panelLibrary_, "GetInstance")));
  panelReleaseInstance_ = reinterpret_cast<ReleaseInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(panelLibrary_, "ReleaseInstance")));
  if (panelGetInstance_ && panelReleaseInstance_) panel_ = panelGetInstance_(this);
}

HostingCoordinator::~HostingCoordinator() {
  // The input thread asks the trackers about windows and regions: it ends before they go.
  inputManager_.reset();
  for (HBuffer* buffer : outQueue_) {
    uint8_t* area = buffer->area();
    sendBuffers_.releaseBuffer(&area);
  }
  outQueue_.clear();
  // Inbound packets whose messages will never be handled now.
  for (const unsigned char* data : inFlight_) ReleasePacket(data);
  inFlight_.clear();
  clearCopyList(sharedAppCopy_);
  clearCopyList(shareableAppCopy_);
  clearCopyList(suspendedApps_);
  notifyRefuseRemoteControl();  // gives the screen saver back
  if (panel_ && panelReleaseInstance_) panelReleaseInstance_(panel_);
  panel_ = nullptr;
  if (panelLibrary_) FreeLibrary(panelLibrary_);
  regionTracker_.reset();
  windowTracker_.reset();
  taskTracker_.reset();
  outputManager_.reset();
  pHC = nullptr;
}

int HostingCoordinator::computeOsVersion() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return 0;
#pragma GCC diagnostic pop
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    return 0x100 + (info.dwMinorVersion == 0 ? 0x50 : 0x80);
  }
  if (info.dwMajorVersion >= 5) return 0x250;
  int servicePack = 0;
  for (const char* p = info.szCSDVersion; *p && p < info.szCSDVersion + sizeof(info.szCSDVersion);
       ++p) {
    if (*p >= '1' && *p <= '9') {
      servicePack = *p - '0';
      break;
    }
  }
  return 0x240 + servicePack;
}

// ---- Errors ----

int HostingCoordinator::getError() {
  previousError_ = lastError_;
  lastError_ = 0;
  return previousError_;
}

void HostingCoordinator::setHCError(int code, const char* moduleText, int site) {
  CoordinatorLock lock;
  char title[kErrorTextSize] = {};
  if (LoadStringA(hInstance_, kErrorTextResource, title, sizeof(title)) <= 0) title[0] = '\0';
  char text[kErrorTextSize];
  snprintf(text, sizeof(text), "%s %d at line %d in %s", title, code, site,
           moduleText ? moduleText : "");
  sendTraceText(text);
  lastError_ = code;
}

void HostingCoordinator::sendTraceText(const char* text) {
  if (!javaVM_ || !traceClass_ || !traceMethod_) return;
  JavaThreadEnv attached(javaVM_);
  JNIEnv* env = attached.get();
  if (!env) return;
  jstring string = jniFunction<JniNewStringUTF>(env, kJniNewStringUTF)(env, text);
  if (!string) return;
  jvalue argument{};
  argument.l = string;
  jniFunction<JniCallStaticVoidMethodA>(env, kJniCallStaticVoidMethodA)(env, traceClass_,
                                                                        traceMethod_, &argument);
  jniFunction<JniDeleteRef>(env, kJniDeleteLocalRef)(env, string);
}

// ---- Lock ----

int HostingCoordinator::exitAllCritical() {
  int levels = sCriticalSectionCount;
  if (levels <= 0) return levels;
  sCriticalSectionCount = 0;
  for (int i = 0; i < levels; ++i) sCriticalSection.releaseLock();
  return levels;
}

void HostingCoordinator::enterAllCritical(int levels) {
  for (int i = 0; i < levels; ++i) {
    sCriticalSection.getLock();
    ++sCriticalSectionCount;
  }
}

// ---- Packets ----

uint8_t* HostingCoordinator::fetchVGPSendBuffer(int requestedSize, int* capacity, bool urgent) {
  CoordinatorLock lock;
  uint8_t* area = nullptr;
  int granted = 0;
  if (urgent || !urgentOnly) area = sendBuffers_.fetchBuffer(requestedSize, &granted, urgent);
  if (capacity) *capacity = area ? granted : 0;
  return area;
}

void HostingCoordinator::sendVGP(uint8_t** area, int length) {
  CoordinatorLock lock;
  if (!area || !*area) return;
  HBuffer* buffer = sendBuffers_.bufferOf(*area);
  if (!buffer || buffer->state != HBuffer::State::kFetched) {
    *area = nullptr;  // not a buffer we handed out: nothing to queue
    return;
  }
  int capacity = buffer->kind ? kLargeBufferSize : kSmallBufferSize;
  if (length <= 0 || length > capacity) {
    sendBuffers_.releaseBuffer(area);
    return;
  }
  buffer->length = length;
  buffer->state = HBuffer::State::kQueued;
  outQueue_.push_back(buffer);
  // GetPacket may be blocked waiting for a window message: a packet queued from another thread
  // (ExternalRequest's status, the input thread) wakes it, or it would wait for some unrelated
  // message. One wake-up at a time is enough: GetPacket takes every queued packet in turn.
  if (!wakePosted_ && GetCurrentThreadId() != appThread_) {
    wakePosted_ = PostMessageA(hwnd_, WM_NULL, 0, 0) != FALSE;
  }
}

int HostingCoordinator::nextPacket(int* handle, char** data) {
  CoordinatorLock lock;
  wakePosted_ = false;
  if (outQueue_.empty()) {
    sendBuffers_.permitAllocation(true);
    if (data) *data = nullptr;
    return 0;
  }
  HBuffer* buffer = outQueue_.front();
  outQueue_.pop_front();
  sendBuffers_.permitAllocation(outQueue_.empty());
  if (data) *data = reinterpret_cast<char*>(buffer->area());
  int32_t token = sendBuffers_.lend(buffer);
  if (handle) *handle = token;
  return buffer->length;
}

void HostingCoordinator::freePacket(int handle) {
  CoordinatorLock lock;
  if (handle == 0) return;
  if (!sendBuffers_.giveBack(handle)) HostBuffer::releaseOrphan(handle);
}

void HostingCoordinator::flushPackets() {
  for (HBuffer* buffer : outQueue_) {
    uint8_t* area = buffer->area();
    sendBuffers_.releaseBuffer(&area);
  }
  outQueue_.clear();
}

void HostingCoordinator::packetTransmitComplete() {
  if (closing_) postToSelf(HCM_DESTROY, 0, 0, kSiteDestroyPostFailed);
}

bool HostingCoordinator::postToSelf(UINT message, WPARAM first, LPARAM second, int failureSite) {
  if (PostMessageA(hwnd_, message, first, second)) return true;
  setHCError(static_cast<int>(GetLastError()), kModuleText, failureSite);
  return false;
}

void HostingCoordinator::refuseInbound(const unsigned char* data, int code, int site) {
  setHCError(code, kModuleText, site);
  if (data) ReleasePacket(data);
}

void HostingCoordinator::putPacket(int length, const unsigned char* data) {
  CoordinatorLock lock;
  if (!data || length <= 0 || length > kMaxInboundLength) {
    refuseInbound(data, length, kSiteInboundMalformed);
    return;
  }
  uint8_t type = data[0];
  if (type == VGP_INPUT || type == VGP_REMOTE_CONTROL_REQUEST) {
    inputManager_->putPacket(length, data);
    return;
  }
  inFlight_.push_back(data);
  if (!PostMessageA(hwnd_, HCM_VGP_RECEIVED, static_cast<WPARAM>(length),
                    reinterpret_cast<LPARAM>(data))) {
    takeInFlight(data);
    refuseInbound(data, static_cast<int>(GetLastError()), kSiteVgpPostFailed);
  }
}

bool HostingCoordinator::takeInFlight(const unsigned char* data) {
  auto it = std::find(inFlight_.begin(), inFlight_.end(), data);
  if (it == inFlight_.end()) return false;
  inFlight_.erase(it);
  return true;
}

void HostingCoordinator::onHostingMessageReceived(WPARAM lengthParameter, LPARAM dataParameter) {
  const auto* data = reinterpret_cast<const unsigned char*>(dataParameter);
  // Only packets this coordinator posted itself: anything else that reaches the window with this
  // number is not ours to read or to release.
  if (!data || !takeInFlight(data)) return;
  size_t length = static_cast<size_t>(lengthParameter);
  VgpInbound message = parseInbound(data, length);
  switch (message.status) {
    case VgpInboundStatus::kAccepted:
      if (message.type == VGP_LATENCY) {
        if (panel_) {
          panel_->displayLatency(message.latency.first, message.latency.second,
                                 message.latency.third);
        }
      } else if (message.type == VGP_ACTIVATE_TASK) {
        taskTracker_->activateTask(data, length);
      }
      break;
    case VgpInboundStatus::kIgnored:
    case VgpInboundStatus::kEmpty:
      break;
    case VgpInboundStatus::kRefusedKnown:
      setHCError(message.type, kModuleText, kSiteRefusedKnownType);
      break;
    case VgpInboundStatus::kRefusedUnknown:
      setHCError(message.type, kModuleText, kSiteUnknownType);
      break;
    case VgpInboundStatus::kTooShort:
      setHCError(message.type, kModuleText, kSiteInboundTooShort);
      break;
  }
  ReleasePacket(data);
}

// ---- Event procedure ----

LRESULT HostingCoordinator::eventWindowProc(HWND window, UINT message, WPARAM first,
                                            LPARAM second) {
  CoordinatorLock lock;
  switch (message) {
    case WM_SETCURSOR:
      if (!panel_) return 0;
      panel_->showCursor();
      return 1;
    case WM_COMMAND:
      if (HIWORD(first) == 0) onMenuItemSelection(LOWORD(first), second);
      return 0;
    case WM_MENUSELECT:
      if (second) {
        lastMenu_ = reinterpret_cast<HMENU>(second);
        lastMenuItem_ = static_cast<int>(first);
      }
      return 0;
    case WM_INITMENUPOPUP:
      return 0;
    case HCM_BANDWIDTH:
      bandwidth_ = static_cast<int>(first);
      outputManager_->notifyBandwidthChange(bandwidth_);
      return 0;
    case WM_DISPLAYCHANGE:
      regionTracker_->refreshScreenConfig();
      return DefWindowProcA(window, message, first, second);
    case HCM_CONNECTION_STATUS:
      onConnectionStatus(static_cast<int>(first));
      return 0;
    case HCM_USER_EVENT:
      onHostingUserEvent(first, second);
      return 0;
    case HCM_CONF_PARAMETERS:
      onHostingConfParameters(second);
      return 0;
    case HCM_HOSTING_STARTED:
      notifyHostingStarted();
      return 0;
    case HCM_HOSTING_STOPPED:
      notifyHostingStopped();
      return 0;
    case HCM_TASK_LIST_CHANGE:
      windowTracker_->notifyTaskListChange();
      return 0;
    case HCM_TRANSMIT_DRAIN:
      onTransmitDrain();
      return 0;
    case HCM_TIMER_CALLBACK: {
      auto callback = reinterpret_cast<TimerCallback>(first);
      if (callback && periodTimer_.isRegisteredCallback(callback)) {
        callback(reinterpret_cast<void*>(second));
      }
      return 0;
    }
    case HCM_SSA_SELECTION: {
      // The panel posts a pointer to its own rectangle; anything posted to the window from
      // elsewhere must not make the engine read wild memory.
      const auto* rect = reinterpret_cast<const int32_t*>(second);
      if (rect && panel_ && isReadable(rect, 4 * sizeof(int32_t))) {
        panel_->ssaSelectionComplete(rect[0], rect[1], rect[2], rect[3]);
      }
      return 0;
    }
    case HCM_VGP_RECEIVED:
      onHostingMessageReceived(first, second);
      return 0;
    case HCM_IGNORE_CLASS:
    case HCM_IGNORE_CLASS_2:
      onIgnoreClass(first);
      return 0;
    case HCM_APP_SELECTION:
      if (panel_) {
        panel_->appSelectionComplete(reinterpret_cast<void*>(first),
                                     static_cast<HostingAppEventEnum>(second));
      }
      return 0;
    case HCM_APP_SHARED:
      if (panel_) panel_->notifyAppShared(reinterpret_cast<HWND>(first));
      return 0;
    case HCM_SET_OVERPAINT:
      overpaint_ = first != 0;
      if (panel_) panel_->setOverpaintObscured(overpaint_);
      return 0;
    case HCM_SET_REMOTE_CONTROL:
      inputManager_->notifyRemoteControlChange(first != 0);
      return 0;
    case HCM_SHARE_DESKTOP: {
      char title[] = "DESKTOP";
      shareSSA(0, 0, 32000, 32000, title);
      return 0;
    }
    case HCM_UNSHARE_ALL:
      taskTracker_->removeAll();
      return 0;
    case HCM_QUERY_REMOTE_CONTROL:
      return inputManager_->isRemoteControlPermitted() ? 1 : 0;
    case HCM_SET_DESKTOP_OR_SCREEN:
      if (panel_) panel_->setShareDesktopOrScreen(static_cast<int>(first));
      return 0;
    case HCM_LOCAL_MOUSE:
      // The pointer position: signed x in the high word, y in the low word. A nonzero first
      // parameter also takes control back.
      outputManager_->notifyMouseInput(static_cast<int32_t>(second) >> 16,
                                       static_cast<int16_t>(second & 0xFFFF));
      if (first == 0) return 0;
      [[fallthrough]];
    case HCM_LOCAL_INPUT:
    case HCM_LOCAL_INPUT_2:
      inputManager_->hasLocalControl(true);
      inputManager_->regainLocalControl();
      return 0;
    case HCM_REMOTE_INPUT:
      inputManager_->hasLocalControl(false);
      return 0;
    default:
      return DefWindowProcA(window, message, first, second);
  }
}

void HostingCoordinator::onIgnoreClass(WPARAM atom) {
  windowTracker_->addIgnoredClass(static_cast<ATOM>(atom & 0xFFFF));
}

void HostingCoordinator::onHostingUserEvent(WPARAM first, LPARAM second) {
  if (static_cast<int>(first) != kHostingTrayIconId || !panel_) return;
  switch (second) {
    case WM_LBUTTONDOWN:
      panel_->showInfoWindow();
      break;
    case WM_LBUTTONDBLCLK:
      panel_->executeDefaultCommand();
      break;
    case WM_RBUTTONDOWN:
      panel_->showContextMenu();
      break;
  }
}

void HostingCoordinator::onHostingConfParameters(LPARAM record) {
  std::unique_ptr<ConfParameters> posted(TakePostedConfParameters(record));
  if (!posted) return;
  if (!confParameters_ || !confParameters_->isEqual(*posted)) {
    confParameters_ = std::make_unique<ConfParameters>(*posted);
  }
  paramsStored_ = true;
  if (panel_) {
    const ConfParameters& stored = *confParameters_;
    panel_->setDisplayIcon(stored.hideIcon == 0);  // before setResourceDll, which makes the icon
    std::unique_ptr<char[]> resourceDll(new char[stored.resourceDll.size() + 1]);
    memcpy(resourceDll.get(), stored.resourceDll.c_str(), stored.resourceDll.size() + 1);
    panel_->setResourceDll(resourceDll.get());
    panel_->setViewStatistics(static_cast<int>(stored.viewStatistics));
    panel_->setPermitRemoteControl(static_cast<int>(stored.permitRemoteControl));
    panel_->setHostingColorDepth(stored.colorDepth == 24 ? colorMode_ * 8 : 0);
  }
  inputManager_->setDynamicControl(static_cast<int>(posted->dynamicControl));
  taskTracker_->maximizeOnShare = posted->maximizeOnShare != 0;
  taskTracker_->foregroundOnShare = posted->foregroundOnShare != 0;
}

void HostingCoordinator::onConnectionStatus(int status) {
  if (status == connectionState_) return;
  connectionState_ = status;
  switch (status) {
    case kConnected:
      if (panel_) panel_->notifyConnected();
      break;
    case kDisconnected:
      if (panel_) panel_->notifyDisconnected();
      closeHosting();
      break;
    case kReconnecting:
      if (panel_) panel_->notifyReconnecting();
      suspendHosting();
      break;
    case kReconnected:
      if (panel_) panel_->notifyReconnected();
      resumeHosting();
      break;
  }
}

void HostingCoordinator::onMenuItemSelection(int id, LPARAM) {
  switch (id) {
    case IDM_SHARE_APP:
    case IDM_SHARE_APP_2:
      if (panel_) panel_->shareApp(id);
      break;
    case IDM_SHARE_SSA:
      if (panel_) panel_->shareSSA();
      break;
    case IDM_SHARE_DESKTOP:
      if (panel_) panel_->shareDesktop();
      break;
    case IDM_TOGGLE_REMOTE_CONTROL:
      inputManager_->notifyRemoteControlChange();
      break;
    case IDM_TOGGLE_OVERPAINT:
      overpaint_ = !overpaint_;
      if (panel_) panel_->setOverpaintObscured(overpaint_);
      break;
    case IDM_TOGGLE_STATS:
      if (panel_) panel_->toggleStatsWindow();
      break;
    case IDM_CLOSE_HOSTING:
      if (panel_) panel_->closeHosting();
      closing_ = true;
      unshareAll();
      break;
    case IDM_UNSHARE_ALL:
      unshareAll();
      break;
    case IDM_TOGGLE_COLOR_DEPTH:
      suspendHosting();
      colorMode_ = 4 - colorMode_;
      if (panel_) panel_->setHostingColorDepth(colorMode_ * 8);
      resumeHosting();
      break;
    default:
      if (id >= 1 && id < IDM_SHARE_APP) onStopSharingEntry(id);
      break;
  }
}

void HostingCoordinator::onStopSharingEntry(int id) {
  // Only the entry the user last highlighted, in the menu it was highlighted in.
  if (id != LOWORD(lastMenuItem_) || !lastMenu_) return;
  MENUITEMINFOA item{};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_DATA;
  if (!GetMenuItemInfoA(lastMenu_, static_cast<UINT>(id - 1), TRUE, &item)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteMenuEntryUnreadable);
    return;
  }
  if (panel_)
    panel_->appSelectionComplete(reinterpret_cast<void*>(item.dwItemData), HostingAppUnshare);
}

void HostingCoordinator::onTransmitDrain() {
  if (outQueue_.empty()) {
    packetTransmitComplete();
  } else {
    postToSelf(HCM_TRANSMIT_DRAIN, 0, 0, kSiteDrainRepostFailed);
  }
}

void HostingCoordinator::unshareAll() {
  CoordinatorLock lock;
  desktopShared_ = false;
  taskTracker_->removeAll();  // ends in HCM_HOSTING_STOPPED even when nothing was shared
}

void HostingCoordinator::suspendHosting() {
  CoordinatorLock lock;
  if (taskTracker_->isScreenAreaMode() && taskTracker_->screenArea()) {
    suspendedSSA_ = true;
    savedSSATitle_.reset(new char[sizeof(ssaTitle_)]);
    memcpy(savedSSATitle_.get(), ssaTitle_, sizeof(ssaTitle_));
    savedSSARect_ = *taskTracker_->screenArea();
  } else {
    suspendedSSA_ = false;
    HostingWindowList* shared = nullptr;
    retrieveSharedAppList(&shared);
    clearCopyList(suspendedApps_);
    if (shared) {
      for (HostingWindow* window : *shared) suspendedApps_.push_back(new HostingWindow(*window));
    }
  }
  suspended_ = true;
  savedRemoteControl_ = inputManager_->isRemoteControlPermitted();
  savedOverpaint_ = overpaint_;
  unshareAll();
}

void HostingCoordinator::resumeHosting() {
  CoordinatorLock lock;
  if (suspendedSSA_) {
    shareSSA(savedSSARect_.left, savedSSARect_.top, savedSSARect_.right, savedSSARect_.bottom,
             savedSSATitle_ ? savedSSATitle_.get() : ssaTitle_);
    suspendedSSA_ = false;
    savedSSATitle_.reset();
    return;
  }
  HostingWindowList* shareable = nullptr;
  retrieveShareableAppList(&shareable);
  // Share again only what is still there under the same handle and title.
  HostingWindowList suspended;
  suspended.swap(suspendedApps_);
  for (HostingWindow* window : suspended) {
    const char* title = getReadableWindowTitle(*window);
    bool present = false;
    for (const HostingWindow* candidate : shareable ? *shareable : HostingWindowList()) {
      if (candidate->isTopLevel() && candidate->window() == window->window() &&
          strcmp(getReadableWindowTitle(*candidate), title) == 0) {
        present = true;
        break;
      }
    }
    if (present) shareApp(window->window(), false);
  }
  clearCopyList(suspended);
}

// ---- Services for the engine's classes ----

int HostingCoordinator::retrieveTaskList(uint32_t* buffer, int capacity) {
  CoordinatorLock lock;
  return taskTracker_->retrieveTaskList(buffer, capacity);
}

int HostingCoordinator::retrieveWindowList(const WindowRecords** out) {
  CoordinatorLock lock;
  windowTracker_->checkForRefresh();
  const WindowRecords& list = windowTracker_->currentList();
  if (out) *out = &list;
  return static_cast<int>(list.size());
}

void HostingCoordinator::notifyWindowListChange() {
  CoordinatorLock lock;
  sendTaskList();
  if (panel_) panel_->notifyAppListChange();
  if (regionTracker_->hostingActive) {
    regionTracker_->regionsStale = true;
    notifyHostedRegionChange();
  }
  windowCheckPending_ = taskTracker_->notifyWindowListChange();
}

void HostingCoordinator::checkForChanges() {
  CoordinatorLock lock;
  if (taskListPending_) sendTaskList();
  windowTracker_->checkForUpdates();
  if (windowCheckPending_) taskTracker_->notifyWindowListChange();
}

bool HostingCoordinator::isWindowHosted(HWND window) {
  CoordinatorLock lock;
  return windowTracker_->isWindowHosted(window);
}

bool HostingCoordinator::isWindowTaskTracked(HWND window) {
  CoordinatorLock lock;
  return taskTracker_->isWindowTaskTracked(window);
}

bool HostingCoordinator::isLayeredWindowVisible() {
  CoordinatorLock lock;
  return windowTracker_->visibleLayeredCount() != 0;
}

bool HostingCoordinator::intersectsLayeredBounds(const XRect& rect) {
  CoordinatorLock lock;
  RECT overlap;
  return IntersectRect(&overlap, &rect, &windowTracker_->layeredBounds()) != 0;
}

void HostingCoordinator::queryDesktopOrigin(int* x, int* y) {
  CoordinatorLock lock;
  windowTracker_->queryDesktopOrigin(x, y);
}

void HostingCoordinator::notifyHostingStarted() {
  CoordinatorLock lock;
  if (hostingStarted_) return;
  hostingStarted_ = true;
  // The first task list may have been built before hosting had started, when it is not sent:
  // the next output cycle sends it (an unchanged list is not sent twice).
  taskListPending_ = true;
  sendHostIdentifier();
  regionTracker_->hostingActive = true;
  if (panel_) panel_->notifyHostingStarted();
  inputManager_->notifyHostingStarted();
  outputManager_->notifyHostingStarted();
  if (suspended_) {
    inputManager_->setRemoteControlPermitted(savedRemoteControl_);
    overpaint_ = savedOverpaint_;
    suspended_ = false;
    if (savedRemoteControl_) {
      notifyPermitRemoteControl();
    } else {
      notifyRefuseRemoteControl();
    }
  }
  inputManager_->sendRemoteControlStatus();
  if (panel_) panel_->setOverpaintObscured(overpaint_);
}

void HostingCoordinator::notifyHostingStopped() {
  CoordinatorLock lock;
  flushPackets();
  if (hostingStarted_) {
    hostingStarted_ = false;
    taskListPending_ = false;
    lastTaskListSize_ = 0;
    lastTaskList_.reset();
    outputManager_->notifyHostingStopped();
    inputManager_->notifyHostingStopped();
    if (panel_) panel_->notifyHostingStopped();
    regionTracker_->hostingActive = false;
    regionTracker_->hostedRegion().setToRect(0, 0, 0, 0);
    notifyHostedRegionChange();
  }
  if (outQueue_.empty()) {
    packetTransmitComplete();
  } else {
    postToSelf(HCM_TRANSMIT_DRAIN, 0, 0, kSiteDrainPostFailed);
  }
}

void HostingCoordinator::closeHosting() {
  if (!PostMessageA(hwnd_, WM_COMMAND, IDM_CLOSE_HOSTING, 0)) {
    setHCError(static_cast<int>(GetLastError()), kModuleText, kSiteClosePostFailed);
  }
}

bool HostingCoordinator::isSSADefined() {
  CoordinatorLock lock;
  return taskTracker_->isScreenAreaMode();
}

bool HostingCoordinator::retrieveSSAData(int& left, int& top, int& right, int& bottom,
                                         HWND& pseudoWindow) {
  CoordinatorLock lock;
  pseudoWindow = screenAreaWindow();
  const XRect* area = taskTracker_->screenArea();
  if (!taskTracker_->isScreenAreaMode() || !area) return false;
  left = area->left;
  top = area->top;
  right = area->right;
  bottom = area->bottom;
  return true;
}
