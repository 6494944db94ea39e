// Shows the host's mouse pointer to the viewers: on its own timer it sends the pointer position
// whenever it moved and the pointer shape whenever it changed. Shapes travel once: the tracker
// and the viewers keep 25 numbered shape slots, a shape already sent is named by its slot, and
// slot 25 stands for the viewers' default pointer (outside the shared area, over a window that
// is not shared, or a shape the protocol cannot carry). The shape decisions and the slots are
// PointerShapeState's (pointer_shape_rules.h, platform-free); the platform reads are in
// hosted_pointer_reads.cpp. Application thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../timer/timer_registration.h"
#include "pointer_shape_rules.h"
#include "screen_services.h"
#include "win/handles.h"

class HCHIInterface;
class OutboundQueue;

using HostedMousePointerCache = PointerSlotCache<HCURSOR>;

class HostedMousePointer {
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
  ~HostedMousePointer();
  HostedMousePointer(const HostedMousePointer&) = delete;
  HostedMousePointer& operator=(const HostedMousePointer&) = delete;

  void notifyHostingStarted();
  void notifyHostingStopped();
  void setLastClickTime();
  // The shared area changed: the next shape check looks at everything again.
  void notifyHostedRegionChanged() { checkValid_ = false; }
  static void HMPTimerCallback(void* data);
  void timerCallback();

  int timerPeriod() const;
  bool usesExtendedQueries() const { return extendedQueries_; }
  bool isRunning() const { return timer_.isActive(); }
  const HostedMousePointerCache& cache() const { return shape_.cache(); }

 private:
  // The pointer as read once per tick: position, and with extended queries also its handle.
  struct PointerSample {
    bool valid = false;
    POINT point{};   // on the screen
    POINT viewer{};  // where the viewers see it
    bool haveCursor = false;
    HCURSOR cursor = nullptr;
  };
  using ShapeChange = PointerShapeChange<HCURSOR>;
  PointerSample samplePointer();
  PointerSample readPointer();
  // The shape checks (this file) and the platform reads they rest on (hosted_pointer_reads.cpp).
  bool hasCursorChanged(const PointerSample& sample, ICONINFO* info, ShapeChange* change);
  void sendMouseShape(const PointerSample& sample);
  void sendMouseMoves(const PointerSample& sample);
  bool isCursorSupported(const ICONINFO& info);
  bool fetchMask(HBITMAP mask, int rows);
  bool fetchColorMasks(const ICONINFO& info);
  bool fetchMonoMasks(const ICONINFO& info);
  HWND checkMouseCapture();
  void attachNonCapturedThreadID(HWND underPointer);
  HCURSOR fetchCursorHandle();
  bool cursorQueryAllowed() const;
  void detachInput();
  void reportError(int site);

  HCHIInterface& host_;
  OutboundQueue& queue_;
  ScreenServices& services_;
  const int osVersion_;
  TimerRegistration timer_;
  int rateFigure_ = 10;
  int lastX_ = -1;
  int lastY_ = -1;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } maskInfo_{};
  BITMAPINFO colourInfo_{};
  uint8_t colourBuffer_[32 * 32 * 3] = {};
  uint8_t maskBuffer_[256] = {};
  win::ScopedCreatedDC memoryContext_;
  DWORD lastClickTime_ = 0;
  bool extendedQueries_ = false;
  PointerShapeState<HCURSOR> shape_;
  using GetCursorInfoFunction = BOOL(WINAPI*)(PCURSORINFO);
  using GetGUIThreadInfoFunction = BOOL(WINAPI*)(DWORD, PGUITHREADINFO);
  GetCursorInfoFunction getCursorInfo_ = nullptr;
  GetGUIThreadInfoFunction getGUIThreadInfo_ = nullptr;
  // What the last complete shape check saw. Reading the platform's pointer state is slow (under
  // Wine every query is a round trip); while the pointer stands still with the same handle over
  // an unchanged shared area, that check would come to the same answer, so it is skipped.
  bool checkValid_ = false;
  POINT lastCheckedPoint_{};
  HCURSOR lastCheckedCursor_ = nullptr;
  // The thread whose input this thread is attached to while one check runs (fallback path).
  DWORD attachedThread_ = 0;
};
