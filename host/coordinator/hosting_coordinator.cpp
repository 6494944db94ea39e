// Construction and destruction of the engine, its error reports, the lock helpers, the packet
// interface (the outbound queue's) and the locked services its parts ask for.
#include "hosting_coordinator.h"

#include <cstring>

#include "../entry/conf_parameters.h"
#include "../entry/critical_section_lock.h"
#include "../entry/host_entry.h"
#include "../vgp/text_encoding.h"
#include "coordinator_sites.h"
#include "hcm_messages.h"

// Builds the engine's parts, takes them down again, and in between passes calls on to them. Packet
// calls go straight to the outbound queue without taking the lock here, while the services take it
// and ask the trackers. A window change travels from checkForChanges through
// notifyWindowListChange to the viewers' task list, the panel, the hosted regions and the task
// tracker. Work that has to wait is remembered in taskListPending_ and windowCheckPending_ and
// picked up by checkForChanges.
HostingCoordinator* pHC = nullptr;

namespace {

HANDLE sProcessContext = nullptr;

}  // namespace

HostingCoordinator::HostingCoordinator(HINSTANCE instance, HWND window, JavaVM* javaVM,
                                       jclass traceClass, jmethodID traceMethod, int colorMode)
    : hInstance_(instance),
      hwnd_(window),
      errors_(instance, javaVM, traceClass, traceMethod),
      queue_(window, &urgentOnly),
      periodTimer_(this),
      colorMode_(colorMode) {
  // Set before the parts are made, so code that reaches the engine through the global finds it
  // during construction too.
  pHC = this;
  sProcessContext = GetCurrentProcess();
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(hInstance_, path, sizeof(path));
  // A cut-off path comes back with a length equal to the buffer size and is refused.
  // moduleDirectory_ then stays empty and PanelLibrary loads nothing.
  if (length > 0 && length < sizeof(path)) {
    char* slash = strrchr(path, '\\');
    if (slash) {
      slash[1] = '\0';
      memcpy(moduleDirectory_, path, static_cast<size_t>(slash - path) + 2);
    }
  }
  osVersion_ = computeOsVersion();
  // In dependency order: each part is handed the ones made before it.
  regionTracker_ = std::make_unique<HostedRegionTracker>();
  taskTracker_ = std::make_unique<HostedTaskTracker>(*this, queue_);
  windowTracker_ =
      std::make_unique<HostingWindowTracker>(*this, periodTimer_, *taskTracker_, services_);
  outputManager_ = std::make_unique<HostingOutputManager>(colorMode_, *this, periodTimer_, queue_,
                                                          services_, osVersion_);
  inputManager_ = std::make_unique<HostingInputManager>(*this, queue_, services_);
  multiByteCodePage_ = systemCodePage().isMultiByte();
  // Comes last because GetInstance is handed this object as its host, and a panel that calls back
  // at once needs the other parts in place.
  panelLibrary_ = PanelLibrary(moduleDirectory_, this);
}

HostingCoordinator::~HostingCoordinator() {
  // Events still queued to the thread find no sink once the hook is gone.
  windowEvents_.reset();
  // The input thread asks the trackers about windows and regions: it ends before they go.
  inputManager_.reset();
  queue_.flush();
  // Inbound packets whose messages will never be handled now.
  for (const unsigned char* data : inFlight_) ReleasePacket(data);
  inFlight_.clear();
  clearCopyList(sharedAppCopy_);
  clearCopyList(shareableAppCopy_);
  clearCopyList(suspension_.apps);
  notifyRefuseRemoteControl();  // gives the screen saver back
  panelLibrary_.release();
  regionTracker_.reset();
  windowTracker_.reset();
  taskTracker_.reset();
  outputManager_.reset();
  pHC = nullptr;
}

int HostingCoordinator::computeOsVersion() {
  OSVERSIONINFOA info{};
  // GetVersionExA fails unless the structure carries its own size.
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return 0;
#pragma GCC diagnostic pop
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    // Minor version 0 gives 0x150, any other, such as 10, gives 0x180.
    return 0x100 + (info.dwMinorVersion == 0 ? 0x50 : 0x80);
  }
  if (info.dwMajorVersion >= 5) return 0x250;
  int servicePack = 0;
  // The first digit from 1 to 9 is taken as the service pack: "Service Pack 6" gives 6 and so
  // 0x246. Text without such a digit leaves 0x240.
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
  return errors_.takeLastError();
}

void HostingCoordinator::setHCError(int code, const char* moduleText, int site) {
  // Callers such as shareApp hold the lock already, so this adds a nested level.
  CoordinatorLock lock;
  errors_.report(code, moduleText, site);
}

// ---- Lock ----

int HostingCoordinator::exitAllCritical() {
  return ExitAllCritical();
}

void HostingCoordinator::enterAllCritical(int levels) {
  // Takes the count that exitAllCritical returned, so the lock scopes still open on this thread
  // unlock in balance.
  EnterAllCritical(levels);
}

// ---- Packets ----

uint8_t* HostingCoordinator::fetchVGPSendBuffer(int requestedSize, int* capacity, bool urgent) {
  return queue_.fetchVGPSendBuffer(requestedSize, capacity, urgent);
}

void HostingCoordinator::sendVGP(uint8_t** area, int length) {
  queue_.sendVGP(area, length);
}

int HostingCoordinator::nextPacket(int* handle, char** data) {
  return queue_.nextPacket(handle, data);
}

void HostingCoordinator::freePacket(int handle) {
  queue_.freePacket(handle);
}

void HostingCoordinator::flushPackets() {
  queue_.flush();
}

void HostingCoordinator::packetTransmitComplete() {
  // Posted rather than done here, so that the caller can finish and give up its lock before the
  // message is handled.
  if (closing_) postToSelf(HCM_DESTROY, 0, 0, kSiteDestroyPostFailed);
}

bool HostingCoordinator::postToSelf(UINT message, WPARAM first, LPARAM second, int failureSite) {
  if (PostMessageA(hwnd_, message, first, second)) return true;
  // The error code is read while the arguments are built, before setHCError takes the lock and
  // other calls can overwrite it.
  setHCError(static_cast<int>(GetLastError()), kCoordinatorModuleText, failureSite);
  return false;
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
  // Hands out the tracker's own list, not a copy. A caller that goes on reading it must hold the
  // lock itself, as notifyWindowListChange does.
  if (out) *out = &list;
  return static_cast<int>(list.size());
}

void HostingCoordinator::notifyWindowListChange() {
  CoordinatorLock lock;
  sendTaskList();
  if (panel()) panel()->notifyAppListChange();
  if (regionTracker_->hostingActive) {
    // Marked stale before the notification, so a part that asks for a region in response gets a
    // recomputed one.
    regionTracker_->regionsStale = true;
    notifyHostedRegionChange();
  }
  const WindowRecords* windows = nullptr;
  retrieveWindowList(&windows);
  windowCheckPending_ = taskTracker_->notifyWindowListChange(*windows);
}

void HostingCoordinator::checkForChanges() {
  CoordinatorLock lock;
  syncWindowEvents();
  if (taskListPending_) sendTaskList();
  // Without a window event since the last enumeration the list is as it was.
  if (windowTracker_->isCheckDue(GetTickCount()) && windowTracker_->checkForUpdates()) {
    notifyWindowListChange();
  }
  if (windowCheckPending_) {
    const WindowRecords* windows = nullptr;
    retrieveWindowList(&windows);
    taskTracker_->notifyWindowListChange(*windows);
  }
}

void HostingCoordinator::syncWindowEvents() {
  if (GetWindowThreadProcessId(hwnd_, nullptr) != GetCurrentThreadId()) return;
  if (!hostingStarted_) {
    windowEventsTried_ = false;
    if (!windowEvents_) return;
    windowEvents_.reset();
  } else {
    if (windowEvents_ || windowEventsTried_) return;
    windowEventsTried_ = true;
    auto hook = std::make_unique<WindowEventHook>(services_);
    // With part of the events missing every check enumerates, as without any.
    if (hook->isInstalled()) windowEvents_ = std::move(hook);
  }
  windowTracker_->setWindowEventsActive(windowEvents_ != nullptr);
}

void HostingCoordinator::notifyWindowEvent(WindowEvent event, HWND window) {
  CoordinatorLock lock;
  if (!windowEvents_ || !windowTracker_->notifyWindowEvent(event, window)) return;
  // A window moved, came, went or was raised: the next output cycle runs at once and finds it
  // (in a shared screen area windows do not shape what is shared).
  if (changesPicture(event) && hostingStarted_ && !taskTracker_->isScreenAreaMode()) {
    notifyHostedRegionChange();
  }
}

bool HostingCoordinator::isWindowHosted(HWND window) {
  CoordinatorLock lock;
  return windowTracker_->isWindowHosted(window);
}

bool HostingCoordinator::isWindowTaskTracked(HWND window) {
  CoordinatorLock lock;
  return taskTracker_->isWindowTaskTracked(window);
}

ScreenFacts HostingCoordinator::retrieveScreenFacts() {
  CoordinatorLock lock;
  ScreenFacts facts;
  facts.width = regionTracker_->screenWidth();
  facts.height = regionTracker_->screenHeight();
  facts.bitsPerPixel = regionTracker_->bitsPerPixel();
  facts.colourMode = colorMode_;
  facts.osVersion = osVersion_;
  facts.layeredWindowVisible = windowTracker_->visibleLayeredCount() != 0;
  facts.screen = regionTracker_->virtualScreen();
  // Uses facts.screen for the conversion, so that field must be filled first. Both come from the
  // same lock scope and therefore match.
  facts.layeredBounds = facts.screen.toViewer(windowTracker_->layeredBounds());
  return facts;
}
