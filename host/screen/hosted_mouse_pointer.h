// Shows the host's mouse pointer to the viewers: on its own timer it sends the pointer position
// whenever it moved and the pointer shape whenever it changed. Shapes travel once: the tracker
// and the viewers keep 25 numbered shape slots, a shape already sent is named by its slot, and
// slot 25 stands for the viewers' default pointer (outside the shared area, over a window that
// is not shared, or a shape the protocol cannot carry). This class holds the setting, the timer
// and the engine's services; what a tick sends is PointerTrackerCore's (platform-free), and the
// platform reads it rests on are PlatformPointerReader's. Application thread only.
#pragma once

#include <windows.h>

#include "../timer/timer_registration.h"
#include "hosted_pointer_reads.h"
#include "pointer_tracker_core.h"
#include "screen_services.h"

class HCHIInterface;
class OutboundQueue;

using HostedMousePointerCache = PointerTrackerCore::Cache;

class HostedMousePointer : private PointerTrackerServices {
 public:
  // Shape message kinds and sizes.
  static constexpr int kKindHidden = pointer_shape::kKindHidden;
  static constexpr int kKindShow = pointer_shape::kKindShow;
  static constexpr int kKindStore = pointer_shape::kKindStore;
  static constexpr int kDefaultSlot = pointer_shape::kDefaultSlot;

  // Viewers' pointer messages per second follow this figure of the link (the coordinator's
  // fixed base rate).
  static constexpr int kPointerRateBase = 250000;

  HostedMousePointer(HCHIInterface& host, PeriodTimer& timer, OutboundQueue& queue,
                     ScreenServices& services, int osVersion);
  ~HostedMousePointer() override;
  HostedMousePointer(const HostedMousePointer&) = delete;
  HostedMousePointer& operator=(const HostedMousePointer&) = delete;

  void notifyHostingStarted();
  void notifyHostingStopped();
  void setLastClickTime() { core_.setLastClickTime(); }
  // The shared area changed: the next shape check looks at everything again.
  void notifyHostedRegionChanged() { core_.notifyHostedRegionChanged(); }
  static void HMPTimerCallback(void* data);
  void timerCallback() { core_.timerCallback(); }

  int timerPeriod() const;
  bool usesExtendedQueries() const { return reader_.hasExtendedQueries(); }
  bool isRunning() const { return timer_.isActive(); }
  const HostedMousePointerCache& cache() const { return core_.cache(); }

 private:
  // PointerTrackerServices, on the engine's queue and services.
  uint8_t* fetchSendBuffer(int size) override;
  void sendVGP(uint8_t** area, int length) override;
  bool isWindowTaskTracked(pointer_reads::WindowHandle window) override;
  bool isPointInHostedRegion(int x, int y) override;
  pointer_reads::Point toViewer(pointer_reads::Point screenPoint) override;
  void reportError(int code, int site) override;

  HCHIInterface& host_;
  OutboundQueue& queue_;
  ScreenServices& services_;
  TimerRegistration timer_;
  int rateFigure_ = 10;
  PlatformPointerReader reader_;
  PointerTrackerCore core_;
};
