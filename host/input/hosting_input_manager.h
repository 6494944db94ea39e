// Remote control: whether viewers may take control, who has it, and what the viewers are told
// about both. (Injection of a controlling viewer's input joins here with the input library.)
#pragma once

#include <cstddef>

class HostingInputManager {
 public:
  HostingInputManager();
  ~HostingInputManager();
  HostingInputManager(const HostingInputManager&) = delete;
  HostingInputManager& operator=(const HostingInputManager&) = delete;

  // An inbound VGP_Input or VGP_RemoteControlRequest; always released.
  void putPacket(int length, const unsigned char* message);
  void notifyHostingStarted();
  void notifyHostingStopped();
  void notifyRemoteControlChange(bool permit);
  void notifyRemoteControlChange() { notifyRemoteControlChange(!remoteControlPermitted_); }
  void hasLocalControl(bool local);
  void regainLocalControl();
  void sendRemoteControlStatus();
  void notifyHostedRegionChanged() { hostedRegionHasChanged_ = true; }
  void setDynamicControl(int value) { dynamicControl_ = value; }

  bool isRemoteControlPermitted() const { return remoteControlPermitted_; }
  // Restores a saved permission without telling anybody (the coordinator does that).
  void setRemoteControlPermitted(bool permitted) { remoteControlPermitted_ = permitted; }
  bool isLocalControl() const { return localControl_; }
  int dynamicControl() const { return dynamicControl_; }

 private:
  bool remoteControlPermitted_ = false;
  bool localControl_ = true;
  int dynamicControl_ = 0;
  bool hostedRegionHasChanged_ = true;
};

// The one input manager; null while none exists.
extern HostingInputManager* pHIM;
