// The region engine under ReadableRegion and Region: GDI regions on Windows, BandedRegion
// elsewhere. Both give the same pixel sets and the same banded rectangle lists. Internal to the
// regions library.
#pragma once

#include <cstdint>

#include "region.h"

namespace region_backend {

enum class Combine { kAnd, kOr, kDiff, kCopy };
enum class Kind { kError, kEmpty, kFilled };

// The rectangle-list header of a snapshot: GDI's RGNDATAHEADER, field for field.
struct ListHeader {
  uint32_t size;
  uint32_t kind;  // 1: rectangles
  uint32_t count;
  uint32_t rectBytes;
  XRect bounds;
};
static_assert(sizeof(ListHeader) == 32);
constexpr uint32_t kRectangles = 1;

RegionHandle create(int left, int top, int right, int bottom);
void destroy(RegionHandle h);
bool setRect(RegionHandle h, int left, int top, int right, int bottom);
// dest := a op b (b unused for kCopy).
bool combine(RegionHandle dest, RegionHandle a, RegionHandle b, Combine op);
Kind box(RegionHandle h, XRect* out);
bool contains(RegionHandle h, int x, int y);
// The rectangle list (a ListHeader and the rectangles): its size in bytes when buffer is null,
// otherwise copied into buffer when it fits in size; 0 on failure.
uint32_t listData(RegionHandle h, uint32_t size, void* buffer);

}  // namespace region_backend
