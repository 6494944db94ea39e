#include "banded_region.h"

#include <algorithm>
#include <utility>

namespace {

bool keeps(BandedRegion::Op op, bool inA, bool inB) {
  switch (op) {
    case BandedRegion::Op::kAnd:
      return inA && inB;
    case BandedRegion::Op::kOr:
      return inA || inB;
    case BandedRegion::Op::kDiff:
      return inA && !inB;
  }
  return false;
}

}  // namespace

BandedRegion::BandedRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  setRect(left, top, right, bottom);
}

void BandedRegion::setRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  bands_.clear();
  if (left == right || top == bottom) return;
  bands_.push_back(Band{top, bottom, {Span{left, right}}});
}

std::vector<BandedRegion::Span> BandedRegion::combineSpans(const std::vector<Span>* a,
                                                           const std::vector<Span>* b, Op op) {
  static const std::vector<Span> kNone;
  const std::vector<Span>& sa = a ? *a : kNone;
  const std::vector<Span>& sb = b ? *b : kNone;
  std::vector<int32_t> edges;
  edges.reserve(2 * (sa.size() + sb.size()));
  for (const Span& s : sa) edges.insert(edges.end(), {s.left, s.right});
  for (const Span& s : sb) edges.insert(edges.end(), {s.left, s.right});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  std::vector<Span> out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int32_t x0 = edges[i], x1 = edges[i + 1];
    while (ia < sa.size() && sa[ia].right <= x0) ++ia;
    while (ib < sb.size() && sb[ib].right <= x0) ++ib;
    const bool inA = ia < sa.size() && sa[ia].left <= x0;
    const bool inB = ib < sb.size() && sb[ib].left <= x0;
    if (!keeps(op, inA, inB)) continue;
    if (!out.empty() && out.back().right == x0) {
      out.back().right = x1;  // touching spans are one
    } else {
      out.push_back(Span{x0, x1});
    }
  }
  return out;
}

void BandedRegion::appendBand(int32_t top, int32_t bottom, std::vector<Span>&& spans) {
  if (spans.empty()) return;
  if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans) {
    bands_.back().bottom = bottom;
    return;
  }
  bands_.push_back(Band{top, bottom, std::move(spans)});
}

void BandedRegion::combine(const BandedRegion& a, const BandedRegion& b, Op op) {
  // Every band edge of either operand starts a new strip; within a strip each operand has one
  // span list (or none), so the strip's spans follow from the two.
  std::vector<int32_t> edges;
  edges.reserve(2 * (a.bands_.size() + b.bands_.size()));
  for (const Band& band : a.bands_) edges.insert(edges.end(), {band.top, band.bottom});
  for (const Band& band : b.bands_) edges.insert(edges.end(), {band.top, band.bottom});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  BandedRegion result;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int32_t y0 = edges[i], y1 = edges[i + 1];
    while (ia < a.bands_.size() && a.bands_[ia].bottom <= y0) ++ia;
    while (ib < b.bands_.size() && b.bands_[ib].bottom <= y0) ++ib;
    const std::vector<Span>* spansA =
        ia < a.bands_.size() && a.bands_[ia].top <= y0 ? &a.bands_[ia].spans : nullptr;
    const std::vector<Span>* spansB =
        ib < b.bands_.size() && b.bands_[ib].top <= y0 ? &b.bands_[ib].spans : nullptr;
    if (!spansA && !spansB) continue;
    result.appendBand(y0, y1, combineSpans(spansA, spansB, op));
  }
  bands_ = std::move(result.bands_);
}

BandedRegion::Rect BandedRegion::bounds() const {
  if (bands_.empty()) return Rect{};
  Rect box{bands_.front().spans.front().left, bands_.front().top, bands_.front().spans.back().right,
           bands_.back().bottom};
  for (const Band& band : bands_) {
    box.left = std::min(box.left, band.spans.front().left);
    box.right = std::max(box.right, band.spans.back().right);
  }
  return box;
}

bool BandedRegion::contains(int32_t x, int32_t y) const {
  for (const Band& band : bands_) {
    if (y < band.top) return false;
    if (y >= band.bottom) continue;
    for (const Span& span : band.spans) {
      if (x < span.left) return false;
      if (x < span.right) return true;
    }
    return false;
  }
  return false;
}

size_t BandedRegion::rectCount() const {
  size_t n = 0;
  for (const Band& band : bands_) n += band.spans.size();
  return n;
}

std::vector<BandedRegion::Rect> BandedRegion::rects() const {
  std::vector<Rect> out;
  out.reserve(rectCount());
  for (const Band& band : bands_) {
    for (const Span& span : band.spans) {
      out.push_back(Rect{span.left, band.top, span.right, band.bottom});
    }
  }
  return out;
}
