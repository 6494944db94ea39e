#include "scan_core.h"

#include <algorithm>
#include <cstring>

namespace {

// Rectangles a pass compares at every line, at most: beyond them (many small changes at once) the
// sampling finds the rest as it always does.
constexpr size_t kMaxDenseRects = 128;

// Gives 8 for 13, and 1 for anything below 2. Values passed in this file stay below 2^30, so p * 2
// fits an int.
int largestPowerOfTwoAtMost(int value) {
  int p = 1;
  while (p * 2 <= value) p *= 2;
  return p;
}

}  // namespace

ScanCore::ScanCore(int minimumShift, int maximumShift) {
  // Only the low five bits count; beyond 2^30 the gap would overflow.
  minimumGap_ = 1 << std::min(minimumShift & 31, 30);
  maximumGap_ = 1 << std::min(maximumShift & 31, 30);
  // Crossed limits collapse to the minimum, which keeps the halving and doubling in endPass within
  // a valid range.
  if (maximumGap_ < minimumGap_) maximumGap_ = minimumGap_;
  currentGap_ = maximumGap_;
}

void ScanCore::attachCopy(uint8_t* bits, int stride, int width, int height, int bytesPerPixel) {
  copy_ = bits;
  stride_ = stride;
  // Without a copy the size is zero too; the bits are borrowed and must outlive the scans.
  width_ = bits ? width : 0;
  height_ = bits ? height : 0;
  bytesPerPixel_ = bytesPerPixel;
}

void ScanCore::beginPass(int boundsHeight) {
  scanlineGap_ = boundsHeight >= currentGap_
                     ? currentGap_
                     : (boundsHeight < 2 ? 1 : largestPowerOfTwoAtMost(boundsHeight));
  cycleCounter_ += 1;
  if (cycleCounter_ >= scanlineGap_) cycleCounter_ = 0;
  startScanline_ = scanlineGap_ - 1 - startlineCycleOffset(cycleCounter_, scanlineGap_);
  dense_.swap(nextDense_);
  nextDense_.clear();
}

void ScanCore::addDenseRect(const ScanRect& rect) {
  addMerged(dense_, rect);
}

// Overlapping or touching rectangles of the same columns become one, so a line is not compared
// twice for them.
void ScanCore::addMerged(std::vector<ScanRect>& rects, const ScanRect& rect) {
  if (rect.left >= rect.right || rect.top >= rect.bottom) return;
  ScanRect merged = rect;
  for (size_t i = 0; i < rects.size();) {
    const ScanRect& r = rects[i];
    if (r.left == merged.left && r.right == merged.right && r.top <= merged.bottom &&
        merged.top <= r.bottom) {
      merged.top = std::min(merged.top, r.top);
      merged.bottom = std::max(merged.bottom, r.bottom);
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (rects.size() < kMaxDenseRects) rects.push_back(merged);
}

// The change itself is left out: the caller holds it until it is sent, and a change not sent is
// found again by the sampling as before.
void ScanCore::noteFound(const ScanRect& bounds) {
  const int margin = scanlineGap_ - 1;
  const int top = std::max(0, bounds.top - margin),
            bottom = std::min(height_, bounds.bottom + margin);
  addMerged(nextDense_, ScanRect{0, top, width_, bounds.top});
  addMerged(nextDense_, ScanRect{0, bounds.bottom, width_, bottom});
  addMerged(nextDense_, ScanRect{0, bounds.top, bounds.left, bounds.bottom});
  addMerged(nextDense_, ScanRect{bounds.right, bounds.top, width_, bounds.bottom});
}

// Only currentGap_ moves; scanlineGap_ follows at the next beginPass. Both limits are powers of
// two, so the steps land exactly on them.
void ScanCore::endPass(bool changed) {
  if (!changed) {
    if (currentGap_ < maximumGap_) currentGap_ *= 2;
  } else if (currentGap_ > minimumGap_) {
    currentGap_ /= 2;
  }
}

int ScanCore::startlineCycleOffset(int k, int gap) {
  int offset = 0;
  while (k >= 1) {
    int p = largestPowerOfTwoAtMost(k);
    // k must be below gap, itself a power of two, so 2 * p never exceeds it and each set bit adds
    // at least 1. For k 3 and gap 8 this adds 2, then 4.
    offset += gap / (2 * p);
    k -= p;
  }
  return offset;
}

void ScanCore::scanRect(const ScanRect& area, const ScanLineSource& source,
                        std::vector<ScanRect>& found) {
  if (!copy_ || !source.read) return;
  // Only what lies on the copy can be compared.
  ScanRect rect{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width_),
                std::min(area.bottom, height_)};
  if (rect.left >= rect.right || rect.top >= rect.bottom) return;
  for (const ScanRect& d : dense_) {
    ScanRect part{std::max(d.left, rect.left), std::max(d.top, rect.top),
                  std::min(d.right, rect.right), std::min(d.bottom, rect.bottom)};
    if (part.left < part.right && part.top < part.bottom) scanEveryLine(part, source, found);
  }
  int y = startScanline_;
  while (y < rect.top && y < rect.bottom) y += scanlineGap_;
  while (y < rect.bottom) {
    int first = 0, last = 0;
    if (scanLineForChange(source, y, rect.left, rect.right - 1, rect.left, first, last)) {
      ScanRect bounds = findChangeBounds(rect, source, y, first, last);
      found.push_back(bounds);
      noteFound(bounds);
      while (bounds.bottom - y > scanlineGap_) y += scanlineGap_;
    }
    y += scanlineGap_;
  }
}

void ScanCore::scanEveryLine(const ScanRect& rect, const ScanLineSource& source,
                             std::vector<ScanRect>& found) {
  int y = rect.top;
  while (y < rect.bottom) {
    int first = 0, last = 0;
    bool changed = false;
    if (source.expect) source.expect(source.context, y, rect.bottom - 1);
    for (; y < rect.bottom; ++y) {
      if (scanLineForChange(source, y, rect.left, rect.right - 1, rect.left, first, last)) {
        changed = true;
        break;
      }
    }
    if (source.expect) source.expect(source.context, -1, -1);
    if (!changed) return;
    int minX = first, maxX = last, bottom = y;
    if (y < rect.bottom - 1) {
      int line =
          doMultipleScans(source, rect.bottom - 1, y + 1, rect.left, rect.right - 1, minX, maxX);
      if (line >= 0) bottom = line;
    }
    const ScanRect bounds{minX, y, maxX + 1, bottom + 1};
    found.push_back(bounds);
    noteFound(bounds);
    y = bottom + 2;  // the line below the change was compared and did not differ
  }
}

ScanRect ScanCore::findChangeBounds(const ScanRect& rect, const ScanLineSource& source, int y,
                                    int first, int last) {
  int minX = first, maxX = last, top = y, bottom = y;
  if (y > rect.top) {
    // Going up stops short of the previous sampled line, which this pass has already dealt with;
    // going down may reach the rectangle's end.
    int farLine = std::max(rect.top, y - scanlineGap_ + 1);
    int line = doMultipleScans(source, farLine, y - 1, rect.left, rect.right - 1, minX, maxX);
    if (line >= 0) top = line;
  }
  if (y < rect.bottom - 1) {
    int line =
        doMultipleScans(source, rect.bottom - 1, y + 1, rect.left, rect.right - 1, minX, maxX);
    if (line >= 0) bottom = line;
  }
  return ScanRect{minX, top, maxX + 1, bottom + 1};
}

int ScanCore::doMultipleScans(const ScanLineSource& source, int farLine, int start, int left,
                              int right, int& minX, int& maxX) {
  int step = farLine < start ? -1 : 1;
  int lastChanged = -1;
  if (source.expect) source.expect(source.context, start, farLine);
  for (int line = start; step < 0 ? line >= farLine : line <= farLine; line += step) {
    int first = 0, last = 0;
    // Passing maxX as the limit spares comparing pixels left of the known right edge. An unchanged
    // or unreadable line ends the run.
    if (!scanLineForChange(source, line, left, right, maxX, first, last)) break;
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    lastChanged = line;
  }
  // Also reached after an early break, so the source is told that the run is over.
  if (source.expect) source.expect(source.context, -1, -1);
  return lastChanged;
}

// Finds the first and last changed pixel of line y between x0 and x1; the search for the last
// one starts from the right and stops at limit (pixels left of it are known already).
bool ScanCore::scanLineForChange(const ScanLineSource& source, int y, int x0, int x1, int limit,
                                 int& first, int& last) {
  const uint8_t* live = source.read(source.context, y, x0, x1);
  if (!live) return false;
  const int bpp = bytesPerPixel_;
  const uint8_t* copy = copy_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x0) * bpp;
  const int n = (x1 - x0 + 1) * bpp;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t a, b;
    memcpy(&a, live + i, 4);
    memcpy(&b, copy + i, 4);
    if (a != b) break;
  }
  while (i < n && live[i] == copy[i]) ++i;
  if (i >= n) return false;
  // Turns the byte index into a pixel: at 3 bytes per pixel, byte 7 belongs to pixel x0 + 2.
  first = x0 + i / bpp;
  int s = std::max(limit, first);
  if (s < x1) {
    // From the end of pixel x1 back to the start of pixel s.
    int lo = (s - x0) * bpp;
    int j = n;
    for (; j - 4 >= lo; j -= 4) {
      uint32_t a, b;
      memcpy(&a, live + j - 4, 4);
      memcpy(&b, copy + j - 4, 4);
      if (a != b) break;
    }
    while (j > lo && live[j - 1] == copy[j - 1]) --j;
    // j is one past the last differing byte. With no difference from s onwards the result is s,
    // which cannot widen the caller's edge beyond the limit or first.
    last = j > lo ? x0 + (j - 1) / bpp : s;
  } else {
    last = x1;
  }
  return true;
}
