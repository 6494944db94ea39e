// Remote control: whether viewers may take control, who has it, and the injection of a
// controlling viewer's keyboard and mouse events into the host's desktop, limited to the shared
// windows and the shared screen area. The input library (RemoteInputLib) runs the input thread
// that hands inbound input back here and notices the local user's own keyboard and mouse.
// Its operations run on the client's threads and the application thread inside the engine's
// lock; handlePacket and the free functions below run on the input thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "../screen/virtual_screen.h"
#include "hcm_messages.h"
#include "key_modifiers.h"
#include "win/handles.h"

class HCHIInterface;
class OutboundQueue;
class Region;

// What remote control needs of the engine around it.
class InputServices {
 public:
  virtual ~InputServices() = default;
  // The permission changed: the panel shows it, the screen saver follows.
  virtual void notifyPermitRemoteControl() = 0;
  virtual void notifyRefuseRemoteControl() = 0;
  // From the input thread: the hosted region, and whether a window is shared.
  virtual void retrieveHostedRegion(Region* target) = 0;
  virtual bool isWindowHosted(HWND window) = 0;
  // The virtual screen the hosted region was made for: viewer points lie at its origin.
  virtual VirtualScreen retrieveVirtualScreen() = 0;
};

// One event the manager injects, as handed to the platform (or to a test's recorder).
struct InjectedInput {
  bool mouse = false;
  DWORD flags = 0;     // MOUSEEVENTF_* or KEYEVENTF_*
  DWORD x = 0, y = 0;  // mouse: absolute coordinates (0-65535 over the virtual screen)
  uint8_t virtualKey = 0;
  uint8_t scanCode = 0;
  ULONG_PTR extraInfo = 0;
};
using InputInjector = void (*)(const InjectedInput& event);

class HostingInputManager {
 public:
  // Marks the engine's own injected mouse events (extra-information field), "PXRI".
  static constexpr ULONG_PTR kInjectedMouseTag = 0x50585249u;
  static constexpr int kKeyTableSize = 256;

  // host: the hidden window and error reports; queue: the control messages to the viewers.
  HostingInputManager(HCHIInterface& host, OutboundQueue& queue, InputServices& services);
  ~HostingInputManager();
  HostingInputManager(const HostingInputManager&) = delete;
  HostingInputManager& operator=(const HostingInputManager&) = delete;

  // An inbound VGP_Input or VGP_RemoteControlRequest (client thread): checked here, because the
  // input thread's callback gets no length, then handed to the input thread. Refused or not
  // passed on, it is released here.
  void putPacket(int length, const unsigned char* message);
  // On the input thread: acts on a message that putPacket checked, then releases it.
  void handlePacket(const unsigned char* message);
  void notifyHostingStarted();
  void notifyHostingStopped();
  void notifyRemoteControlChange(bool permit);
  void notifyRemoteControlChange() { notifyRemoteControlChange(!remoteControlPermitted_); }
  void hasLocalControl(bool local);
  void regainLocalControl();
  void sendRemoteControlStatus();
  void notifyHostedRegionChanged();
  void setDynamicControl(int value) { dynamicControl_ = value; }

  bool isRemoteControlPermitted() const { return remoteControlPermitted_; }
  // Restores a saved permission without telling anybody (the coordinator does that).
  void setRemoteControlPermitted(bool permitted) { remoteControlPermitted_ = permitted; }
  bool isLocalControl() const { return localControl_; }
  int dynamicControl() const { return dynamicControl_; }
  int screenWidth() const { return screen_.width; }
  int screenHeight() const { return screen_.height; }
  // Input thread: takes the engine's virtual screen along with a new copy of the hosted region.
  void refreshVirtualScreen() { screen_ = services_.retrieveVirtualScreen(); }
  InputServices& services() { return services_; }
  bool isScanCodeExtended(int virtualKey) const;
  int scanCode(int virtualKey) const;

  // Test seam: where injected events go (null: the platform).
  static void setInjector(InputInjector injector);
  // Application thread, on HCM_INJECTED_INPUT: the next injection may post one again.
  static void takeInjectedInputNotice();

 private:
  void startInjecting();
  void stopInjecting();
  void startListening();
  void stopListening();
  void handleVGPInput(const unsigned char* message);
  void handleMouseInput(const unsigned char* message);
  void handleAsciiOrVkInput(const unsigned char* message);
  void injectModifierStrokes(const input::ModifierStrokes& strokes);
  void injectEvent(UINT message, unsigned first, unsigned second);
  // After an injected key press or button (viewer coordinates for a button).
  void postInjectedInputNotice(bool button, unsigned x, unsigned y);
  void constructScanCodeArray();
  void createInputThread();

  HCHIInterface& host_;
  OutboundQueue& queue_;
  InputServices& services_;
  std::atomic<bool> remoteControlPermitted_{false};
  std::atomic<bool> localControl_{true};
  std::atomic<int> dynamicControl_{0};
  VirtualScreen screen_;  // the input thread's (set before it starts)
  struct KeyEntry {
    int32_t scanCode = 0;
    bool extended = false;
  };
  std::unique_ptr<KeyEntry[]> keyTable_;
  // Set once destruction begins: messages still arriving are only released.
  std::atomic<bool> ending_{false};
};

// The one input manager; null while none exists.
extern HostingInputManager* pHIM;

// The input path's process-wide state.
extern std::atomic<bool> hostedRegionHasChanged;
extern std::unique_ptr<Region> pLatestHostedRegion;
extern win::ScopedHandle hInputThread;
extern bool remoteShiftDown, remoteControlDown, altKeyIsDown;
extern bool remoteLButtonDown, remoteRButtonDown, remoteMButtonDown;
extern bool capsLockOn;

// The packet callback registered with the input library (input thread).
void CALLBACK HandlePacket(const unsigned char* message);
// The input thread's copy of the hosted region, brought up to date when it changed; true when
// it was copied now.
bool refreshHostedRegion();
bool isPointInHostedRegion(int x, int y);
bool isWindowHosted(HWND window);
