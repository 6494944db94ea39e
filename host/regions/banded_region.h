// A set of integer pixels kept as the platform's region objects keep it: y-x bands, each band a
// run of rows with the same spans, bands top to bottom and spans left to right within a band.
// Touching spans of one band are one span; a band with the spans of the band directly above it
// is part of that band. The rectangle list is therefore the one GDI's GetRegionData gives for the
// same pixels. Platform-free; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BandedRegion {
 public:
  struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
  };
  enum class Op { kAnd, kOr, kDiff };

  BandedRegion() = default;
  // The rectangle, as GDI takes one: edges given the wrong way round are swapped, and a
  // rectangle without width or height is empty.
  BandedRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);

  void setRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // this := a op b (either may be this).
  void combine(const BandedRegion& a, const BandedRegion& b, Op op);

  bool isEmpty() const { return bands_.empty(); }
  // Smallest rectangle holding the set; all 0 when empty.
  Rect bounds() const;
  bool contains(int32_t x, int32_t y) const;
  size_t rectCount() const;
  // The rectangles in banded order.
  std::vector<Rect> rects() const;

 private:
  struct Span {
    int32_t left, right;
    bool operator==(const Span&) const = default;
  };
  struct Band {
    int32_t top, bottom;
    std::vector<Span> spans;
  };
  static std::vector<Span> combineSpans(const std::vector<Span>* a, const std::vector<Span>* b,
                                        Op op);
  // Appends a band, merging it into the last one when it continues it with the same spans.
  void appendBand(int32_t top, int32_t bottom, std::vector<Span>&& spans);

  std::vector<Band> bands_;
};
