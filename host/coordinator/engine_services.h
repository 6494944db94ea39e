// The coordinator's side of the narrow interfaces its parts are handed: the screen services of
// the output manager and pointer tracker, the input manager's services, the window tracker's
// listener and the window events' sink. Each call goes to the coordinator's own (locked) operation.
#pragma once

#include "../input/hosting_input_manager.h"
#include "../screen/screen_services.h"
#include "../tracking/hosting_window_tracker.h"

class HostingCoordinator;

class EngineServices final : public ScreenServices,
                             public InputServices,
                             public WindowListListener,
                             public WindowEventSink {
 public:
  explicit EngineServices(HostingCoordinator& coordinator) : coordinator_(coordinator) {}

  // ScreenServices
  void checkForChanges() override;
  void retrieveHostedRegion(Region* target) override;
  void retrieveObscuredRegion(Region* target) override;
  void retrieveNoDrawRegion(Region* target) override;
  ScreenFacts retrieveScreenFacts() override;
  bool isWindowTaskTracked(HWND window) override;
  bool isPointInHostedRegion(int x, int y) override;
  // InputServices
  void notifyPermitRemoteControl() override;
  void notifyRefuseRemoteControl() override;
  bool isWindowHosted(HWND window) override;
  VirtualScreen retrieveVirtualScreen() override;
  // WindowListListener
  void notifyWindowListChange() override;
  // WindowEventSink
  void onWindowEvent(WindowEvent event, HWND window) override;

 private:
  HostingCoordinator& coordinator_;
};
