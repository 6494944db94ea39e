// White-box access to a coordinator's parts and state, for tests and benchmarks only: the
// coordinator's own header shows only what the engine uses.
#pragma once

#include "hosting_coordinator.h"

struct CoordinatorTestAccess {
  HostingCoordinator& c;

  PeriodTimer& periodTimer() { return c.periodTimer_; }
  OutboundQueue& queue() { return c.queue_; }
  HostingWindowTracker* windowTracker() { return c.windowTracker_.get(); }
  HostedTaskTracker* taskTracker() { return c.taskTracker_.get(); }
  HostingInputManager* inputManager() { return c.inputManager_.get(); }
  HostingOutputManager* outputManager() { return c.outputManager_.get(); }
  HostedRegionTracker* regionTracker() { return c.regionTracker_.get(); }
  HostingPanel* panel() { return c.panel(); }
  WindowEventSink& windowEventSink() { return c.services_; }
  bool hasWindowEvents() const { return c.windowEvents_ != nullptr; }
  // Before hosting starts: as if the hook could not be set, so every check enumerates.
  void refuseWindowEvents() { c.windowEventsTried_ = true; }
  bool isHostingStarted() const { return c.hostingStarted_; }
  bool isDesktopShared() const { return c.desktopShared_; }
  bool isSuspended() const { return c.suspension_.active; }
  bool isTaskListPending() const { return c.taskListPending_; }
  bool isScreenSaverSuppressed() const { return c.screenSaverSuppressed_; }
  int colorMode() const { return c.colorMode_; }
  int connectionState() const { return c.connectionState_; }
  int osVersion() const { return c.osVersion_; }
  bool overpaint() const { return c.overpaint_; }
  bool isClosing() const { return c.closing_; }
  int bandwidth() const { return c.bandwidth_; }
  const ConfParameters* confParameters() const { return c.confParameters_.get(); }
  int queuedPacketCount() const { return c.queue_.queuedCount(); }
  const HostBuffer& sendBuffers() const { return c.queue_.pool(); }
  bool isLayeredWindowVisible() const { return c.windowTracker_->visibleLayeredCount() != 0; }
  bool intersectsLayeredBounds(const XRect& rect) const {
    RECT overlap;
    return IntersectRect(&overlap, &rect, &c.windowTracker_->layeredBounds()) != 0;
  }
};

// The running coordinator's parts (pHC must be set).
inline CoordinatorTestAccess coordinatorParts() {
  return CoordinatorTestAccess{*pHC};
}
