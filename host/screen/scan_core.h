// The comparison rules of the screen change scanner, apart from where pixels come from: every
// n-th line of an area is compared with the copy of what the viewers were last sent, each
// difference grows through its neighbouring changed lines into a rectangle with exact left and
// right edges, the gap n halves while changes keep coming and doubles while the screen is quiet,
// and the sampled lines move from pass to pass (bit-reversed order) so every line is visited
// within n passes. Some rectangles are compared at every line before the sampled ones: the rows of
// the changes the previous pass found, beside each change and in the lines either side of it that
// the sampling skipped, so what changed beside a change just found arrives a pass later rather
// than a gap's passes later; and rectangles the caller names (where input just went).
// Platform-free; one thread at a time (the application thread).
#pragma once

#include <cstdint>
#include <vector>

struct ScanRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScanRect&) const = default;
};

// Live pixels of one screen line, x0 to x1 inclusive, in the copy's format: read(context, y, x0,
// x1) returns a pointer to the first of them, or null when the line could not be read.
// expect(context, from, to), when given, announces that the lines from `from` towards `to` are
// about to be read one after another (a change being followed), so a source may read them in
// blocks; expect(context, -1, -1) ends the run.
struct ScanLineSource {
  const uint8_t* (*read)(void* context, int y, int x0, int x1) = nullptr;
  void* context = nullptr;
  void (*expect)(void* context, int from, int to) = nullptr;
};

class ScanCore {
 public:
  // Gaps are powers of two from 2^minimumShift to 2^maximumShift (low five bits, at most 2^30).
  ScanCore(int minimumShift, int maximumShift);

  // The copy the live screen is compared with: rows top-down, stride bytes apart.
  void attachCopy(uint8_t* bits, int stride, int width, int height, int bytesPerPixel);
  void detachCopy() { attachCopy(nullptr, 0, 0, 0, 0); }
  bool hasCopy() const { return copy_ != nullptr; }

  // One pass over an area whose bounds are boundsHeight lines high: beginPass, scanRect for each
  // of its rectangles (changed rectangles are appended to found), endPass with whether anything
  // changed.
  void beginPass(int boundsHeight);
  // After beginPass: this pass also compares every line of rect (where it meets the area).
  void addDenseRect(const ScanRect& rect);
  // What this pass compares at every line before its sampled lines.
  const std::vector<ScanRect>& denseRects() const { return dense_; }
  void scanRect(const ScanRect& rect, const ScanLineSource& source, std::vector<ScanRect>& found);
  void endPass(bool changed);

  int currentGap() const { return currentGap_; }
  int scanlineGap() const { return scanlineGap_; }
  int startScanline() const { return startScanline_; }
  int minimumGap() const { return minimumGap_; }
  int maximumGap() const { return maximumGap_; }
  // The start-line offset of pass k for a gap (bit-reversed order).
  static int startlineCycleOffset(int k, int gap);

 private:
  // Every line of rect, each change grown downwards through its consecutive changed lines.
  void scanEveryLine(const ScanRect& rect, const ScanLineSource& source,
                     std::vector<ScanRect>& found);
  // A change was found: its rows beside it and the gap's unsampled lines either side of it are
  // compared at every line in the next pass.
  void noteFound(const ScanRect& bounds);
  static void addMerged(std::vector<ScanRect>& rects, const ScanRect& rect);
  ScanRect findChangeBounds(const ScanRect& rect, const ScanLineSource& source, int y, int first,
                            int last);
  // Scans from start towards farLine one line at a time while lines change; returns the last
  // changed line or -1, widening minX/maxX.
  int doMultipleScans(const ScanLineSource& source, int farLine, int start, int left, int right,
                      int& minX, int& maxX);
  bool scanLineForChange(const ScanLineSource& source, int y, int x0, int x1, int limit, int& first,
                         int& last);

  int minimumGap_;
  int maximumGap_;
  int currentGap_;
  int scanlineGap_ = 1;
  int cycleCounter_ = 0;
  int startScanline_ = 0;
  uint8_t* copy_ = nullptr;
  int stride_ = 0;
  int width_ = 0;
  int height_ = 0;
  int bytesPerPixel_ = 0;
  std::vector<ScanRect> dense_;
  std::vector<ScanRect> nextDense_;
};
