// The region engine on Windows: GDI regions.
#include <cstddef>

#include "region_backend.h"

namespace region_backend {

static_assert(sizeof(ListHeader) == sizeof(RGNDATAHEADER));
static_assert(offsetof(ListHeader, count) == offsetof(RGNDATAHEADER, nCount));
static_assert(offsetof(ListHeader, bounds) == offsetof(RGNDATAHEADER, rcBound));
static_assert(kRectangles == RDH_RECTANGLES);

RegionHandle create(int left, int top, int right, int bottom) {
  return CreateRectRgn(left, top, right, bottom);
}

void destroy(RegionHandle h) {
  DeleteObject(h);
}

bool setRect(RegionHandle h, int left, int top, int right, int bottom) {
  return SetRectRgn(h, left, top, right, bottom) != FALSE;
}

bool combine(RegionHandle dest, RegionHandle a, RegionHandle b, Combine op) {
  int mode = RGN_COPY;
  switch (op) {
    case Combine::kAnd:
      mode = RGN_AND;
      break;
    case Combine::kOr:
      mode = RGN_OR;
      break;
    case Combine::kDiff:
      mode = RGN_DIFF;
      break;
    case Combine::kCopy:
      break;
  }
  return CombineRgn(dest, a, b, mode) != ERROR;
}

Kind box(RegionHandle h, XRect* out) {
  switch (GetRgnBox(h, out)) {
    case ERROR:
      return Kind::kError;
    case NULLREGION:
      return Kind::kEmpty;
    default:
      return Kind::kFilled;
  }
}

bool contains(RegionHandle h, int x, int y) {
  return PtInRegion(h, x, y) != FALSE;
}

uint32_t listData(RegionHandle h, uint32_t size, void* buffer) {
  return GetRegionData(h, buffer ? size : 0, static_cast<RGNDATA*>(buffer));
}

}  // namespace region_backend
