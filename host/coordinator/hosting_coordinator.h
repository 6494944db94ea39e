// The centre of the host engine: one per hidden application window. It owns the engine's parts,
// the outbound queue and the panel library, hands each part what it uses, turns window messages
// and menu commands into calls on its parts, follows the connection state and reports errors to
// the Java side. Every operation takes the engine's one lock (sCriticalSection) unless it says
// otherwise; the event procedure runs on the application thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../entry/jni_min.h"
#include "../input/hosting_input_manager.h"
#include "../screen/hosting_output_manager.h"
#include "../timer/period_timer.h"
#include "../tracking/hosted_region_tracker.h"
#include "../tracking/hosted_task_tracker.h"
#include "../tracking/hosting_window_tracker.h"
#include "../transport/jni_packet_interface.h"
#include "../transport/outbound_queue.h"
#include "engine_services.h"
#include "error_reports.h"
#include "hosting_contract.h"
#include "panel_library.h"

class ConfParameters;
struct CoordinatorTestAccess;

class HostingCoordinator : public HCHIInterface, public JNIPacketInterface {
 public:
  static constexpr int kPointerRateBase = HostedMousePointer::kPointerRateBase;

  HostingCoordinator(HINSTANCE instance, HWND window, JavaVM* javaVM, jclass traceClass,
                     jmethodID traceMethod, int colorMode);
  ~HostingCoordinator() override;
  HostingCoordinator(const HostingCoordinator&) = delete;
  HostingCoordinator& operator=(const HostingCoordinator&) = delete;

  LRESULT eventWindowProc(HWND window, UINT message, WPARAM first, LPARAM second);

  // HCHIInterface
  HWND getHwnd() override { return hwnd_; }
  int getError() override;
  void setHCError(int code, const char* moduleText, int site) override;
  bool shareApp(void* window, bool activate) override;
  bool unshareApp(void* window) override;
  bool shareSSA(int left, int top, int right, int bottom, char* title) override;
  bool unshareSSA() override;
  bool isSSADefined() override;
  bool retrieveSSAData(int& left, int& top, int& right, int& bottom, HWND& pseudoWindow) override;
  int retrieveSharedAppList(HostingWindowList** out) override;
  int retrieveShareableAppList(HostingWindowList** out) override;
  void allowRemoteControl() override;
  void disallowRemoteControl() override;
  void closeHosting() override;
  char* getSSATitle() override { return ssaTitle_; }

  // JNIPacketInterface
  int nextPacket(int* handle, char** data) override;
  void freePacket(int handle) override;
  void putPacket(int length, const unsigned char* data) override;

  // Send buffers (the outbound queue's): fetch, fill, then sendVGP (a length of 0 or less gives
  // the buffer back). flushPackets and packetTransmitComplete run inside callers holding the lock.
  uint8_t* fetchVGPSendBuffer(int requestedSize, int* capacity, bool urgent);
  void sendVGP(uint8_t** area, int length);
  void flushPackets();
  void packetTransmitComplete();

  // Gives up every level of sCriticalSection this thread holds; returns how many.
  int exitAllCritical();
  void enterAllCritical(int levels);

  void suspendHosting();
  void resumeHosting();
  void unshareAll();
  void notifyHostingStarted();
  void notifyHostingStopped();
  void notifyPermitRemoteControl();
  void notifyRefuseRemoteControl();
  void sendHostIdentifier();
  void sendTaskList();
  void notifyHostedRegionChange();
  void notifyScreenConfigChange();
  void notifyForegroundNotShared(const HostingWindow* topShared, const HostingWindow* foreground);
  // Copies of the region tracker's regions, brought up to date first when stale.
  void retrieveHostedRegion(Region* target);
  void retrieveObscuredRegion(Region* target);
  void retrieveNoDrawRegion(Region* target);
  bool isPointInHostedRegion(int x, int y);
  void retrieveScreenConfig(int* width, int* height, int* bitsPerPixel, int* mode);
  ScreenFacts retrieveScreenFacts();
  // The wire encoding of a code-page text; with out null only the length.
  size_t encodeUTF(const char* text, uint8_t* out, size_t capacity = SIZE_MAX);
  size_t findUTFSize(const char* text) { return encodeUTF(text, nullptr); }
  // The window's title, or the panel's text for untitled windows ("<NULL>" without a panel).
  const char* getReadableWindowTitle(const HostingWindow& window);

  // Services for the engine's classes.
  int retrieveTaskList(uint32_t* buffer, int capacity);
  int retrieveWindowList(const WindowRecords** out);
  void notifyWindowListChange();
  void checkForChanges();
  // A window event from the hook set while hosting (application thread).
  void notifyWindowEvent(WindowEvent event, HWND window);
  bool isWindowHosted(HWND window);
  bool isWindowTaskTracked(HWND window);

 private:
  friend struct CoordinatorTestAccess;

  // Asked of shareSSA for the whole desktop: it clips this to the virtual screen.
  static constexpr int kDesktopEdge = 32000;

  // What suspendHosting remembered across a reconnection, for resumeHosting.
  struct Suspension {
    bool active = false;  // suspended and hosting not started again since
    bool screenArea = false;
    bool desktop = false;  // the screen area was the whole desktop
    XRect rect;
    std::unique_ptr<char[]> title;
    HostingWindowList apps;
    bool remoteControl = false;
    bool overpaint = false;
  };

  // Event procedure, one handler per message.
  void onMenuItemSelection(int id, LPARAM second);
  void onConnectionStatus(int status);
  void onHostingUserEvent(WPARAM first, LPARAM second);
  void onHostingConfParameters(LPARAM record);
  void onHostingMessageReceived(WPARAM length, LPARAM data);
  void onTransmitDrain();
  void onTimerCallback(WPARAM callback, LPARAM argument);
  void onSSASelection(LPARAM rect);
  void onLocalMouse(WPARAM first, LPARAM second);
  void onDisplayChange();
  void onIgnoreClass(WPARAM atom);
  void onStopSharingEntry(int id);
  void onToggleColorDepth();
  void onCloseHostingCommand();

  void refreshRegionsIfStale();
  void retrieveRegion(Region& source, Region* target);
  bool isConnected() const { return connectionState_ == 0 || connectionState_ == 3; }
  // Replaces a copy list with copies of records, returns their number.
  int fillCopyList(HostingWindowList& copies, const std::vector<const HostingWindow*>& records,
                   HostingWindowList** out);
  static void clearCopyList(HostingWindowList& copies);
  void refuseInbound(const unsigned char* data, int code, int site);
  bool takeInFlight(const unsigned char* data);
  bool postToSelf(UINT message, WPARAM first, LPARAM second, int failureSite);
  static int computeOsVersion();
  HostingPanel* panel() const { return panelLibrary_.panel(); }
  // Sets the window-event hook while hosting and removes it after; only on the window's thread,
  // to which the platform queues the events (elsewhere the next output cycle does it).
  void syncWindowEvents();

  HINSTANCE hInstance_;
  HWND hwnd_;
  ErrorReports errors_;
  EngineServices services_{*this};
  std::unique_ptr<WindowEventHook> windowEvents_;
  bool windowEventsTried_ = false;  // since hosting started: a failed hook is not tried again
  OutboundQueue queue_;
  PeriodTimer periodTimer_;
  bool paramsStored_ = false;
  std::unique_ptr<ConfParameters> confParameters_;
  int osVersion_ = 0;
  int colorMode_;
  std::unique_ptr<HostedRegionTracker> regionTracker_;
  std::unique_ptr<HostedTaskTracker> taskTracker_;
  std::unique_ptr<HostingWindowTracker> windowTracker_;
  std::unique_ptr<HostingOutputManager> outputManager_;
  std::unique_ptr<HostingInputManager> inputManager_;
  PanelLibrary panelLibrary_;
  int lastMenuItem_ = 0;
  HMENU lastMenu_ = nullptr;
  bool hostingStarted_ = false;
  bool screenSaverSuppressed_ = false;
  bool taskListPending_ = false;
  char ssaTitle_[64] = {};
  HostingWindowList sharedAppCopy_;
  HostingWindowList shareableAppCopy_;
  Suspension suspension_;
  int connectionState_ = 1;
  bool closing_ = false;
  bool overpaint_ = true;
  int lastTaskListSize_ = 0;
  std::unique_ptr<uint8_t[]> lastTaskList_;
  bool desktopShared_ = false;
  bool multiByteCodePage_ = false;
  int bandwidth_ = 0;
  bool windowCheckPending_ = false;
  // Inbound packets posted to the window and not yet handled: only these are accepted from
  // HCM_VGP_RECEIVED, and whatever is left is released when the coordinator ends.
  std::vector<const unsigned char*> inFlight_;
  char moduleDirectory_[MAX_PATH] = {};
};

// The coordinator, for the entry code, the input thread's free functions and the timer
// trampolines; null while none exists. Engine classes are handed what they use instead.
extern HostingCoordinator* pHC;
