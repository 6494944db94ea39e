// The pointer tracker's decisions on each tick, apart from the platform: what the platform is
// asked (through HostedPointerReader), and which position and shape messages go to the viewers
// when (through PointerTrackerServices). HostedMousePointer wraps it with the timer, the setting
// and the real reader. Application thread only, inside the engine's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hosted_pointer_reader.h"
#include "pointer_shape_rules.h"

// What the tracker asks of the rest of the engine.
class PointerTrackerServices {
 public:
  virtual ~PointerTrackerServices() = default;
  // A free send buffer of at least size bytes (not urgent), or null.
  virtual uint8_t* fetchSendBuffer(int size) = 0;
  // Queues the message in *area; a length of 0 gives the buffer back.
  virtual void sendVGP(uint8_t** area, int length) = 0;
  virtual bool isWindowTaskTracked(pointer_reads::WindowHandle window) = 0;
  // In viewer coordinates.
  virtual bool isPointInHostedRegion(int x, int y) = 0;
  virtual pointer_reads::Point toViewer(pointer_reads::Point screenPoint) = 0;
  virtual void reportError(int code, int site) = 0;
};

class PointerTrackerCore {
 public:
  using CursorHandle = pointer_reads::CursorHandle;
  using Cache = PointerSlotCache<CursorHandle>;

  // Report sites.
  static constexpr int kSitePositionMoves = 102;
  static constexpr int kSiteCaptureQuery = 103;
  static constexpr int kSiteIconInfo = 104;
  static constexpr int kSiteBitmapQuery = 105;
  static constexpr int kSiteMaskRead = 106;
  // Mouse input moves the pointer and often changes its shape for a moment (a press on a
  // button): shapes are looked at again only once things settled.
  static constexpr uint32_t kQuietAfterClickMs = 500;

  // osVersion: the engine's platform code (console windows are told apart on some).
  PointerTrackerCore(HostedPointerReader& reader, PointerTrackerServices& services, int osVersion);
  PointerTrackerCore(const PointerTrackerCore&) = delete;
  PointerTrackerCore& operator=(const PointerTrackerCore&) = delete;

  // One tick: the position when it moved, then the shape when it changed.
  void timerCallback();
  // Sharing stopped: the next session's viewers know neither the pointer's shape nor where it is.
  void notifyHostingStopped();
  void setLastClickTime();
  // The shared area changed: the next shape check looks at everything again.
  void notifyHostedRegionChanged() { checkValid_ = false; }
  const Cache& cache() const { return shape_.cache(); }

 private:
  struct Sample {
    pointer_reads::Reading reading;
    pointer_reads::Point viewer;  // where the viewers see the pointer
  };
  using ShapeChange = PointerShapeChange<CursorHandle>;

  void sendMouseMoves(const Sample& sample);
  void sendMouseShape(const Sample& sample);
  bool hasCursorChanged(const Sample& sample, pointer_reads::ShapeHeader* header,
                        ShapeChange* change);
  bool isCursorSupported(const pointer_reads::ShapeHeader& header);
  // The message for change, built in area (capacity bytes); 0 when nothing could be built.
  size_t buildShape(uint8_t* area, size_t capacity, const pointer_reads::ShapeHeader& header,
                    ShapeChange* change);
  bool cursorQueryAllowed();
  void report(int site);

  HostedPointerReader& reader_;
  PointerTrackerServices& services_;
  const int osVersion_;
  int lastX_ = -1;
  int lastY_ = -1;
  uint32_t lastClickTime_ = 0;
  PointerShapeState<CursorHandle> shape_;
  bool shapeOpen_ = false;
  // What the last complete shape check saw. Reading the platform's pointer state is slow (under
  // Wine every query is a round trip); while the pointer stands still with the same handle over
  // an unchanged shared area, that check would come to the same answer, so it is skipped.
  bool checkValid_ = false;
  pointer_reads::Point lastCheckedPoint_;
  CursorHandle lastCheckedCursor_ = nullptr;
};
