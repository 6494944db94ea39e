// The centre of the host engine: one per hidden application window. It owns the engine's parts,
// the send-buffer pool and the outbound queue, turns window messages and menu commands into calls
// on its parts, follows the connection state and reports errors to the Java side.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "../entry/jni_min.h"
#include "../input/hosting_input_manager.h"
#include "../screen/hosted_region_tracker.h"
#include "../screen/hosting_output_manager.h"
#include "../timer/period_timer.h"
#include "../tracking/hosted_task_tracker.h"
#include "../tracking/hosting_window_tracker.h"
#include "../transport/host_buffer.h"
#include "../transport/jni_packet_interface.h"
#include "hosting_contract.h"

class ConfParameters;

class HostingCoordinator : public HCHIInterface, public JNIPacketInterface {
 public:
  static constexpr int kPointerRateBase = 250000;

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

  // Send buffers: fetch, fill, then sendVGP (a length of 0 or less gives the buffer back).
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
  bool isWindowHosted(HWND window);
  bool isWindowTaskTracked(HWND window);
  bool isLayeredWindowVisible();
  bool intersectsLayeredBounds(const XRect& rect);
  void queryDesktopOrigin(int* x, int* y);

  PeriodTimer& periodTimer() { return periodTimer_; }
  HostingWindowTracker* windowTracker() { return windowTracker_.get(); }
  HostedTaskTracker* taskTracker() { return taskTracker_.get(); }
  HostingInputManager* inputManager() { return inputManager_.get(); }
  HostingOutputManager* outputManager() { return outputManager_.get(); }
  HostedRegionTracker* regionTracker() { return regionTracker_.get(); }
  HostingPanel* panel() { return panel_; }
  bool isHostingStarted() const { return hostingStarted_; }
  bool isDesktopShared() const { return desktopShared_; }
  bool isSuspended() const { return suspended_; }
  bool isTaskListPending() const { return taskListPending_; }
  bool isScreenSaverSuppressed() const { return screenSaverSuppressed_; }
  int pointerRateBase() const { return kPointerRateBase; }
  int colorMode() const { return colorMode_; }
  int connectionState() const { return connectionState_; }
  int osVersion() const { return osVersion_; }
  bool overpaint() const { return overpaint_; }
  bool isClosing() const { return closing_; }
  int bandwidth() const { return bandwidth_; }
  const ConfParameters* confParameters() const { return confParameters_.get(); }
  int queuedPacketCount() const { return static_cast<int>(outQueue_.size()); }
  const HostBuffer& sendBuffers() const { return sendBuffers_; }

 private:
  void onMenuItemSelection(int id, LPARAM second);
  void onConnectionStatus(int status);
  void onHostingUserEvent(WPARAM first, LPARAM second);
  void onHostingConfParameters(LPARAM record);
  void onHostingMessageReceived(WPARAM length, LPARAM data);
  void onTransmitDrain();
  void retrieveRegion(Region& source, Region* target);
  void onIgnoreClass(WPARAM atom);
  void onStopSharingEntry(int id);
  void loadPanel();
  bool isConnected() const { return connectionState_ == 0 || connectionState_ == 3; }
  // Replaces a copy list with copies of records, returns their number.
  int fillCopyList(HostingWindowList& copies, const std::vector<const HostingWindow*>& records,
                   HostingWindowList** out);
  static void clearCopyList(HostingWindowList& copies);
  void refuseInbound(const unsigned char* data, int code, int site);
  bool takeInFlight(const unsigned char* data);
  bool postToSelf(UINT message, WPARAM first, LPARAM second, int failureSite);
  void sendTraceText(const char* text);
  static int computeOsVersion();

  HINSTANCE hInstance_;
  HWND hwnd_;
  DWORD appThread_;          // the thread of hwnd_, which runs GetPacket
  bool wakePosted_ = false;  // a wake-up for GetPacket is on its way
  bool paramsStored_ = false;
  std::unique_ptr<ConfParameters> confParameters_;
  HostingPanel* panel_ = nullptr;
  std::unique_ptr<HostedRegionTracker> regionTracker_;
  std::unique_ptr<HostedTaskTracker> taskTracker_;
  std::unique_ptr<HostingWindowTracker> windowTracker_;
  std::unique_ptr<HostingOutputManager> outputManager_;
  std::unique_ptr<HostingInputManager> inputManager_;
  PeriodTimer periodTimer_;
  HostBuffer sendBuffers_;
  int lastMenuItem_ = 0;
  HMENU lastMenu_ = nullptr;
  bool hostingStarted_ = false;
  bool screenSaverSuppressed_ = false;
  int lastError_ = 0;
  int previousError_ = 0;
  int colorMode_;
  std::deque<HBuffer*> outQueue_;
  bool taskListPending_ = false;
  char ssaTitle_[64] = {};
  HostingWindowList sharedAppCopy_;
  HostingWindowList shareableAppCopy_;
  HostingWindowList suspendedApps_;
  bool suspendedSSA_ = false;
  XRect savedSSARect_;
  std::unique_ptr<char[]> savedSSATitle_;
  bool suspended_ = false;
  bool savedRemoteControl_ = false;
  bool savedOverpaint_ = false;
  int connectionState_ = 1;
  bool closing_ = false;
  bool overpaint_ = true;
  int lastTaskListSize_ = 0;
  std::unique_ptr<uint8_t[]> lastTaskList_;
  bool desktopShared_ = false;
  bool multiByteCodePage_ = false;
  int osVersion_ = 0;
  int bandwidth_ = 0;
  bool windowCheckPending_ = false;
  HMODULE panelLibrary_ = nullptr;
  GetInstanceFunction panelGetInstance_ = nullptr;
  ReleaseInstanceFunction panelReleaseInstance_ = nullptr;
  // Inbound packets posted to the window and not yet handled: only these are accepted from
  // HCM_VGP_RECEIVED, and whatever is left is released when the coordinator ends.
  std::vector<const unsigned char*> inFlight_;
  char moduleDirectory_[MAX_PATH] = {};
  JavaVM* javaVM_;
  jclass traceClass_;
  jmethodID traceMethod_;
};

// The coordinator, for every engine class; null while none exists.
extern HostingCoordinator* pHC;
