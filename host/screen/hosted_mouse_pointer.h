// Shows the host's mouse pointer to the viewers: on its own timer it sends the pointer position
// whenever it moved and the pointer shape whenever it changed. Shapes travel once: the tracker
// and the viewers keep 25 numbered shape slots, a shape already sent is named by its slot, and
// slot 25 stands for the viewers' default pointer (outside the shared area, over a window that
// is not shared, or a shape the protocol cannot carry).
#pragma once

#include <windows.h>

#include <cstdint>

#include "../timer/timer_registration.h"
#include "screen_services.h"
#include "win/handles.h"

class HCHIInterface;
class OutboundQueue;

class HostedMousePointerCache {
 public:
  static constexpr int kSlotCount = 25;
  // True, with the slot, when a filled slot holds the handle.
  bool isCursorCached(HCURSOR cursor, int* slot) const;
  // Stores the handle in the next slot (the oldest once all are filled) and returns that slot.
  void cacheCursor(HCURSOR cursor, int* slot);
  void clear();
  int filledCount() const { return filled_; }
  // The slot the next cacheCursor fills.
  int nextSlot() const { return next_; }

 private:
  HCURSOR slots_[kSlotCount] = {};
  int next_ = 0;
  int filled_ = 0;
};

class HostedMousePointer {
 public:
  // Shape message kinds and sizes.
  static constexpr int kKindHidden = 0;
  static constexpr int kKindShow = 1;
  static constexpr int kKindStore = 2;
  static constexpr int kDefaultSlot = 25;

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
  const HostedMousePointerCache& cache() const { return cache_; }

 private:
  // The pointer as read once per tick: position, and with extended queries also its handle.
  struct PointerSample {
    bool valid = false;
    POINT point{};   // on the screen
    POINT viewer{};  // where the viewers see it
    bool haveCursor = false;
    HCURSOR cursor = nullptr;
  };
  // A shape message that is due, and what the viewers know once it went out. Nothing of it is
  // taken as known before the message is queued: a shape that found no buffer is looked at again
  // on the next tick, and a slot is never named to the viewers before they were sent its shape.
  struct ShapeChange {
    int kind = kKindShow;
    int size = 0;
    int slot = kDefaultSlot;
    HCURSOR cursor = nullptr;   // the last cursor once sent
    bool setsCursor = false;    // the message is about cursor (not about leaving the area)
    bool storesCursor = false;  // kind 2: cursor takes slot in the cache
    bool leavesSharedArea = false;
  };
  PointerSample samplePointer();
  PointerSample readPointer();
  bool hasCursorChanged(const PointerSample& sample, ICONINFO* info, ShapeChange* change);
  void sendMouseShape(const PointerSample& sample);
  void claimShape(const ShapeChange& change);
  void sendMouseMoves(const PointerSample& sample);
  void findPointerSpec(HCURSOR cursor, ShapeChange* change) const;
  bool isCursorSupported(const ICONINFO& info);
  void assignColorPointerValues(uint8_t* pixels, bool monochrome) const;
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
  HCURSOR lastCursor_ = nullptr;
  int shapeWidth_ = 0;
  int shapeHeight_ = 0;
  win::ScopedCreatedDC memoryContext_;
  DWORD lastClickTime_ = 0;
  bool overSharedArea_ = false;
  bool extendedQueries_ = false;
  HostedMousePointerCache cache_;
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
