// The region engine of native builds: BandedRegion, which keeps GDI's banded rectangle lists.
#include <cstring>
#include <new>

#include "banded_region.h"
#include "region_backend.h"

namespace region_backend {

RegionHandle create(int left, int top, int right, int bottom) {
  return new (std::nothrow) BandedRegion(left, top, right, bottom);
}

void destroy(RegionHandle h) {
  delete h;
}

bool setRect(RegionHandle h, int left, int top, int right, int bottom) {
  if (!h) return false;
  h->setRect(left, top, right, bottom);
  return true;
}

bool combine(RegionHandle dest, RegionHandle a, RegionHandle b, Combine op) {
  if (!dest || !a) return false;
  if (op == Combine::kCopy) {
    if (dest != a) *dest = *a;
    return true;
  }
  if (!b) return false;
  const BandedRegion::Op banded = op == Combine::kAnd  ? BandedRegion::Op::kAnd
                                  : op == Combine::kOr ? BandedRegion::Op::kOr
                                                       : BandedRegion::Op::kDiff;
  dest->combine(*a, *b, banded);
  return true;
}

Kind box(RegionHandle h, XRect* out) {
  if (!h) return Kind::kError;
  const BandedRegion::Rect b = h->bounds();
  *out = XRect(b.left, b.top, b.right, b.bottom);
  return h->isEmpty() ? Kind::kEmpty : Kind::kFilled;
}

bool contains(RegionHandle h, int x, int y) {
  return h && h->contains(x, y);
}

uint32_t listData(RegionHandle h, uint32_t size, void* buffer) {
  if (!h) return 0;
  const std::vector<BandedRegion::Rect> rects = h->rects();
  const uint32_t rectBytes = static_cast<uint32_t>(rects.size() * sizeof(XRect));
  const uint32_t needed = static_cast<uint32_t>(sizeof(ListHeader)) + rectBytes;
  if (!buffer) return needed;
  if (size < needed) return 0;
  const BandedRegion::Rect b = h->bounds();
  ListHeader header{sizeof(ListHeader), kRectangles, static_cast<uint32_t>(rects.size()), rectBytes,
                    XRect(b.left, b.top, b.right, b.bottom)};
  auto* out = static_cast<unsigned char*>(buffer);
  memcpy(out, &header, sizeof(header));
  for (size_t i = 0; i < rects.size(); ++i) {
    const XRect r(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    memcpy(out + sizeof(header) + i * sizeof(XRect), &r, sizeof(r));
  }
  return needed;
}

}  // namespace region_backend
