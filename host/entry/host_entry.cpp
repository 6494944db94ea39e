// Entry points of host.dll and the hidden application window on which the engine runs. The
// window is created on the first GetPacket, on the caller's thread, and its messages are
// dispatched only inside GetPacket: that thread is the application thread.
#include "host_entry.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "../coordinator/hosting_coordinator.h"
#include "../transport/jni_packet_interface.h"
#include "conf_parameters.h"
#include "critical_section_lock.h"
#include "hcm_messages.h"
#include "host_exports.h"
#include "hostbridge.h"
#include "java_thread_env.h"

namespace {

constexpr char ahmClassName[] = "ZELT App Host";
constexpr char kEntryModuleText[] = "AppHostMain";
constexpr int kSitePostFailed = 221;
constexpr int kMaxPumpedMessages = 5;
constexpr int kThreeByteColourBandwidth = 12800;  // below this, 24-bit colour costs too much
constexpr UINT kMenuNotifyRightButton = 0x204;

// The entry module's own view of the coordinator, and the hidden window: client threads read both
// while the application thread makes and ends them.
std::atomic<HostingCoordinator*> entryHC{nullptr};
JNIPacketInterface* pPacketInterface = nullptr;
std::atomic<HWND> hwnd{nullptr};
// Serialises a report's post-or-keep with the replay of kept reports once the window exists.
std::mutex reportLock;
std::unique_ptr<ConfParameters> pConfParameters;
std::mutex confLock;  // Launch and SetConferenceParameters may race with NativeAppInit
unsigned sAutoDownload = 0;
jclass javaClass = nullptr;
jmethodID javaRetailTraceID = nullptr;
JavaVM* pJavaVM = nullptr;
HINSTANCE hinstance = nullptr;
int bandwidth = 0;
bool pendingBandwidth = false;
int connectionStatus = 0;
int connectionType = 0;
bool pendingConnectionStatus = false;
// Set by a ShutDown of a running engine, cleared when its shutdown has completed.
std::atomic<bool> terminating = false;
bool launchSeen = false;
bool windowReady = false;
// The copy posted with HCM_CONF_PARAMETERS, until the coordinator takes it.
ConfParameters* postedConfParameters = nullptr;
// Application thread only: how many of the window's messages the coordinator is handling at
// once (more than one while something it called runs a message loop of its own, as a modal
// box does), and an HCM_DESTROY that came meanwhile. The coordinator is on the stack of every
// one of them: it is deleted once the outermost returns.
int coordinatorDispatchDepth = 0;
bool destroyDeferred = false;

HINSTANCE moduleInstance() {
  if (hinstance) return hinstance;
  // Linked into a program rather than loaded as host.dll: the program's own resources.
  return GetModuleHandleA(nullptr);
}

void MakeRetailTraceAccessible(JNIEnv* env, jclass clazz, const char* methodName) {
  if (!env) return;
  if (pJavaVM && javaClass) jniFunction<JniDeleteRef>(env, kJniDeleteGlobalRef)(env, javaClass);
  javaClass = nullptr;
  javaRetailTraceID = nullptr;
  JavaVM* vm = nullptr;
  if (jniFunction<JniGetJavaVM>(env, kJniGetJavaVM)(env, &vm) != JNI_OK) vm = nullptr;
  pJavaVM = vm;
  if (clazz) {
    javaClass = jniFunction<JniNewGlobalRef>(env, kJniNewGlobalRef)(env, clazz);
    if (javaClass) {
      javaRetailTraceID = jniFunction<JniGetStaticMethodID>(env, kJniGetStaticMethodID)(
          env, javaClass, methodName, "(Ljava/lang/String;)V");
    }
  }
}

void EndRetailTraceAccess() {
  if (!pJavaVM) return;
  {
    JavaThreadEnv env(pJavaVM);
    if (env.get() && javaClass)
      jniFunction<JniDeleteRef>(env.get(), kJniDeleteGlobalRef)(env.get(), javaClass);
  }
  javaClass = nullptr;
  javaRetailTraceID = nullptr;
  pJavaVM = nullptr;
}

void ForceNativeClose() {
  PostNativeMessage(WM_COMMAND, IDM_CLOSE_HOSTING, 0);
}

void CompletePendingOperations() {
  std::lock_guard<std::mutex> lock(reportLock);
  if (pendingBandwidth && PostNativeMessage(HCM_BANDWIDTH, static_cast<WPARAM>(bandwidth), 0)) {
    pendingBandwidth = false;
  }
  if (pendingConnectionStatus &&
      PostNativeMessage(HCM_CONNECTION_STATUS, static_cast<WPARAM>(connectionStatus),
                        static_cast<LPARAM>(connectionType))) {
    pendingConnectionStatus = false;
  }
}

// Deletes the coordinator (which releases the panel) and destroys the window, whose destroy
// notification ends GetPacket's pump.
void DestroyEngine(HWND window) {
  HostingCoordinator* coordinator = entryHC;
  {
    CoordinatorLock lock;
    entryHC = nullptr;
    pPacketInterface = nullptr;
  }
  delete coordinator;
  DestroyWindow(window);
}

LRESULT CALLBACK AppHostWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case WM_CREATE: {
      int colorMode = 1;
      {
        std::lock_guard<std::mutex> lock(confLock);
        if (pConfParameters && pConfParameters->colorDepth == 24) {
          colorMode = QueryBandwidth() >= kThreeByteColourBandwidth ? 3 : 1;
        }
      }
      // Client threads may post as soon as the coordinator is visible: the window they post to
      // must be known by then, or a connection report would go to their own thread and be lost.
      hwnd = window;
      destroyDeferred = false;  // an HCM_DESTROY of an engine before belongs to that one
      auto* coordinator = new (std::nothrow) HostingCoordinator(
          moduleInstance(), window, pJavaVM, javaClass, javaRetailTraceID, colorMode);
      entryHC = coordinator;
      pPacketInterface = coordinator;
      if (coordinator) coordinator->getError();
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case HCM_DESTROY:
      if (coordinatorDispatchDepth > 0) {
        destroyDeferred = true;
      } else {
        DestroyEngine(window);
      }
      return 0;
    case WM_QUIT:
      return 0;
    default:
      if (HostingCoordinator* coordinator = entryHC) {
        ++coordinatorDispatchDepth;
        LRESULT result = coordinator->eventWindowProc(window, message, first, second);
        if (--coordinatorDispatchDepth == 0 && destroyDeferred) {
          destroyDeferred = false;
          DestroyEngine(window);
        }
        return result;
      }
      return DefWindowProcA(window, message, first, second);
  }
}

bool NativeAppInit() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = AppHostWindowProc;
  windowClass.hInstance = moduleInstance();
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = ahmClassName;
  ATOM atom = RegisterClassA(&windowClass);  // failure ignored: it may still be registered
  hwnd = CreateWindowExA(0, ahmClassName, "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                         moduleInstance(), nullptr);
  if (!hwnd) return false;
  CompletePendingOperations();
  PostNativeMessage(HCM_IGNORE_CLASS, atom, 0);

  bool haveParameters = false;
  uint32_t overpaint = 0;
  uint32_t desktopOrScreen = 0;
  uint32_t noMenuAtStart = 0;
  {
    std::lock_guard<std::mutex> lock(confLock);
    if (pConfParameters) {
      // The coordinator gets its own copy: a later SetConferenceParameters frees ours.
      delete postedConfParameters;
      postedConfParameters = new (std::nothrow) ConfParameters(*pConfParameters);
      haveParameters = true;
      overpaint = pConfParameters->overpaintObscured;
      desktopOrScreen = pConfParameters->shareDesktopOrScreen;
      noMenuAtStart = pConfParameters->noMenuAtStart;
    }
  }
  if (!PostNativeMessage(HCM_CONF_PARAMETERS, 0, reinterpret_cast<LPARAM>(postedConfParameters))) {
    std::lock_guard<std::mutex> lock(confLock);
    delete postedConfParameters;
    postedConfParameters = nullptr;
  }
  if (haveParameters) {
    ExternalRequest(HCM_SET_OVERPAINT, static_cast<int>(overpaint));
    ExternalRequest(HCM_SET_DESKTOP_OR_SCREEN, static_cast<int>(desktopOrScreen));
    if (noMenuAtStart == 0 && sAutoDownload == 0) PostMenuMessage();
  }
  return true;
}

void NativeAppTerm() {
  UnregisterClassA(ahmClassName, moduleInstance());
  {
    std::lock_guard<std::mutex> lock(confLock);
    pConfParameters.reset();
    delete postedConfParameters;
    postedConfParameters = nullptr;
  }
  EndRetailTraceAccess();
  hwnd = nullptr;
}

void DestroyNativeApp() {
  if (hwnd) DestroyWindow(hwnd);
}

void StoreConferenceParameters(const char* const (&texts)[ConfParameters::kTextCount]) {
  std::lock_guard<std::mutex> lock(confLock);
  pConfParameters.reset(new (std::nothrow) ConfParameters(texts));
}

}  // namespace

// ---- Internal functions used by the engine ----

bool PostNativeMessage(UINT message, WPARAM first, LPARAM second) {
  // As ExternalRequest: the application thread deletes the coordinator only under the lock, so
  // the one a failed post reports through is still alive. Whoever holds reportLock takes this
  // lock after it, never the other way round.
  CoordinatorLock lock;
  HostingCoordinator* coordinator = entryHC;
  if (!coordinator) return false;
  if (PostMessageA(hwnd, message, first, second)) return true;
  coordinator->setHCError(static_cast<int>(GetLastError()), kEntryModuleText, kSitePostFailed);
  return false;
}

void PostMenuMessage() {
  if (hwnd && IsWindow(hwnd))
    PostNativeMessage(HCM_USER_EVENT, kHostingTrayIconId, kMenuNotifyRightButton);
}

int QueryBandwidth() {
  return bandwidth;
}

ConfParameters* TakePostedConfParameters(LPARAM record) {
  std::lock_guard<std::mutex> lock(confLock);
  if (!record || reinterpret_cast<ConfParameters*>(record) != postedConfParameters) return nullptr;
  ConfParameters* taken = postedConfParameters;
  postedConfParameters = nullptr;
  return taken;
}

// ---- Exports ----

extern "C" {

void Launch(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
            const char* a6, const char* a7, const char* a8, const char* a9, const char* a10,
            const char* a11, const char* a12, const char* a13, const char* a14, const char* a15,
            const char* a16, const char* a17, JNIEnv* env, jclass clazz) {
  sAutoDownload = ConfParameters::readNumber(a6);
  MakeRetailTraceAccessible(env, clazz, "RetailTrace");
  SetConferenceParameters(a1, a2, a3, a4, a5, a9, a10, a11, a12, a13, a14, a7, a8, a15, a16, a17);
  if (!launchSeen) {
    launchSeen = true;
    return;
  }
  bool menu = false;
  {
    std::lock_guard<std::mutex> lock(confLock);
    menu = pConfParameters && pConfParameters->noMenuAtStart == 0;
  }
  if (menu) PostMenuMessage();
}

void SetConferenceParameters(const char* t1, const char* t2, const char* t3, const char* t4,
                             const char* t5, const char* t6, const char* t7, const char* t8,
                             const char* t9, const char* t10, const char* t11, const char* t12,
                             const char* t13, const char* t14, const char* t15, const char* t16) {
  const char* texts[ConfParameters::kTextCount] = {t1, t2,  t3,  t4,  t5,  t6,  t7,  t8,
                                                   t9, t10, t11, t12, t13, t14, t15, t16};
  StoreConferenceParameters(texts);
}

void ShowContextMenu() {
  PostMenuMessage();
}

int ExternalRequest(int request, int parameter) {
  if (!hwnd || !IsWindow(hwnd)) return 0;
  CoordinatorLock lock;  // keeps the coordinator alive for the call
  HostingCoordinator* coordinator = entryHC;
  if (!coordinator) return 0;
  return static_cast<int>(coordinator->eventWindowProc(hwnd, static_cast<UINT>(request),
                                                       static_cast<WPARAM>(parameter), 0));
}

void NotifyConnectionStatus(int status, int type) {
  std::lock_guard<std::mutex> lock(reportLock);
  if (!PostNativeMessage(HCM_CONNECTION_STATUS, static_cast<WPARAM>(status),
                         static_cast<LPARAM>(type))) {
    connectionStatus = status;
    connectionType = type;
    pendingConnectionStatus = true;
  }
}

void NotifyBandwidth(int value) {
  std::lock_guard<std::mutex> lock(reportLock);
  bandwidth = value;
  if (!PostNativeMessage(HCM_BANDWIDTH, static_cast<WPARAM>(value), 0)) pendingBandwidth = true;
}

void ShutDown() {
  {
    // With no engine running there is nothing to shut down, and nothing may be left behind to
    // change how the next engine in this process runs.
    CoordinatorLock lock;
    if (!entryHC) return;
  }
  terminating = true;
  NotifyConnectionStatus(kDisconnected, connectionType);
  ForceNativeClose();
}

int GetPacket(char** data, int* handle, int wait) {
  if (!windowReady) {
    if (!NativeAppInit()) {
      DestroyNativeApp();
      NativeAppTerm();
      return -1;
    }
    windowReady = true;
  }
  int result = 0;
  if (pPacketInterface) {
    pPacketInterface->urgentOnly = wait == 0;
    pPacketInterface->waitValue = wait;
    result = pPacketInterface->nextPacket(handle, data);
  }
  MSG message{};
  bool quit = false;
  for (int pumped = 0; (result == 0 || terminating) && pumped < kMaxPumpedMessages; ++pumped) {
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    if (result == 0 && pPacketInterface) result = pPacketInterface->nextPacket(handle, data);
    if (wait == 0) break;
  }
  if (quit) {
    // A packet taken in this call never reaches the client: free it rather than strand it.
    if (result > 0 && handle) HostBuffer::releaseOrphan(*handle);
    NativeAppTerm();
    windowReady = false;
    // The shutdown has run to its end: a later GetPacket starts a fresh engine, which must not
    // keep pumping as if it were shutting down.
    terminating = false;
    return -1;
  }
  return result;
}

void FreePacket(int handle) {
  CoordinatorLock lock;
  if (pPacketInterface) {
    pPacketInterface->freePacket(handle);
  } else if (handle != 0) {
    HostBuffer::releaseOrphan(handle);  // lent out before the coordinator went away
  }
}

void PutPacket(int length, const unsigned char* data) {
  CoordinatorLock lock;
  if (pPacketInterface) {
    pPacketInterface->putPacket(length, data);
  } else {
    ReleasePacket(data);  // no engine to hand it to: give it straight back
  }
}

HCHIInterface* GetHCHandle() {
  return pHC;
}

}  // extern "C"

void SetHostModule(HINSTANCE instance) {
  hinstance = instance;
}
