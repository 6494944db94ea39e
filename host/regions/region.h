// Pixel sets over GDI regions (on Windows) or BandedRegion (native builds), with the same
// rectangle lists. Walking reads a snapshot of the rectangle list, so a caller may change a
// region while it walks or drains it; the walk yields the platform's y-x banded order.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
// PELLIX_BANDED_REGIONS: the banded engine on Windows too (a test compares it with GDI).

#include <cstdint>
#include <memory>

#include "xrect.h"

class Region;
#if defined(_WIN32) && !defined(PELLIX_BANDED_REGIONS)
using RegionHandle = HRGN;
#else
class BandedRegion;
using RegionHandle = BandedRegion*;
#endif

class ReadableRegion {
 public:
  ReadableRegion(int left, int top, int right, int bottom);
  // A copy of other's pixel set; empty when other is null.
  explicit ReadableRegion(const ReadableRegion* other);
  ReadableRegion(const ReadableRegion&) = delete;
  ReadableRegion& operator=(const ReadableRegion&) = delete;
  virtual ~ReadableRegion();

  bool isEmpty() const;
  // Smallest rectangle holding the set; (0, 0, 0, 0) when empty. False (out unchanged) when the
  // platform query fails.
  bool fetchBoundsXRect(XRect* out) const;
  bool isPointInRegion(int x, int y) const;
  bool excludeFrom(Region* target) const;  // target := target - this
  bool addTo(Region* target) const;        // target := target + this

  // Walk: each rectangle of a snapshot exactly once. False when a walk is already open, the
  // region is empty or the snapshot cannot be taken; fetchRectNext is false at the end.
  bool fetchRectFirst(XRect* out);
  bool fetchRectNext(XRect* out);
  void fetchRectEnd();

 protected:
  // Region combines other regions' handles through the protected operations below.
  friend class Region;
  bool makeRegion(int left, int top, int right, int bottom);
  bool intersectWith(RegionHandle h) const;   // h := this & h
  bool copyTo(RegionHandle h) const;          // h := this
  bool excludeAndCopy(RegionHandle h) const;  // h := this - h
  bool subtractFrom(RegionHandle h) const;    // h := h - this
  bool growSnapshotBuffer(uint32_t bytes);
  void fetchSnapshotRect(XRect* out);
  uint32_t snapshotCount() const;

  RegionHandle region_ = nullptr;
  RegionHandle scratch_ = nullptr;
  std::unique_ptr<uint8_t[]> snapshot_;
  bool iterating_ = false;
  int32_t snapshotCapacity_ = 0;
  int32_t nextIndex_ = 0;
  int32_t startIndex_ = 0;
};

class Region : public ReadableRegion {
 public:
  Region();
  explicit Region(const ReadableRegion* other);
  Region(int left, int top, int right, int bottom);
  ~Region() override;

  bool setToRect(int left, int top, int right, int bottom);  // (0, 0, 0, 0) empties
  bool addXRect(int left, int top, int right, int bottom);
  bool excludeXRect(const XRect& rect);
  bool intersectInThis(const XRect& rect);
  // this += rect & other; false, and nothing added, when that intersection is empty.
  bool addIntersection(const XRect& rect, const ReadableRegion* other);
  // this := other - (old this).
  bool copySubtractIntersect(const ReadableRegion* other);
  // Cuts away whatever lies left of x = 0 or above y = 0.
  void clipToPositive();

  // Drain: like a walk, but each rectangle handed out is removed from the region. Pixels added
  // during a drain stay for the next one.
  bool removeRectFirst(XRect* out);
  bool removeRectNext(XRect* out);
  void removeRectEnd();

 private:
  friend class ReadableRegion;
  bool addInRegion(RegionHandle h);    // this := this + h
  bool excludeRegion(RegionHandle h);  // this := this - h

  bool removing_ = false;
};
