/*
 * Keeps a pixel set in one GDI region handle, with a second, scratch handle to carry rectangles
 * into CombineRgn. A walk copies the rectangle list into a buffer once and steps an index through
 * that copy, so later changes to the set don't disturb it. A drain is a walk that also subtracts
 * each rectangle it hands out. Both rest on the same index and open flag, so an object runs one at
 * a time.
 */
#include "region.h"

#include <cstring>
#include <new>

namespace {

// The rectangle-list header (RGNDATAHEADER) and 4 spare bytes: room for no rectangle.
constexpr int32_t kInitialSnapshotSize = 36;
constexpr uint32_t kHeaderSize = sizeof(RGNDATAHEADER);
static_assert(kHeaderSize == 32);

bool combined(int result) {
  // NULLREGION, an empty result, counts as success; ERROR alone is failure.
  return result != ERROR;
}

}  // namespace

ReadableRegion::ReadableRegion(int left, int top, int right, int bottom) {
  makeRegion(left, top, right, bottom);
}

// CombineRgn writes into an existing region, so an empty one is made first and simply stays when
// other is null.
ReadableRegion::ReadableRegion(const ReadableRegion* other) {
  makeRegion(0, 0, 0, 0);
  if (other && region_) other->copyTo(region_);
}

ReadableRegion::~ReadableRegion() {
  if (region_) DeleteObject(region_);
  if (scratch_) DeleteObject(scratch_);
}

// The constructors drop this result, so the operations test the handles themselves.
bool ReadableRegion::makeRegion(int left, int top, int right, int bottom) {
  region_ = CreateRectRgn(left, top, right, bottom);
  scratch_ = CreateRectRgn(0, 0, 0, 0);
  snapshot_.reset(new (std::nothrow) uint8_t[kInitialSnapshotSize]());
  if (snapshot_) {
    auto* header = reinterpret_cast<RGNDATAHEADER*>(snapshot_.get());
    header->dwSize = kHeaderSize;
    header->iType = RDH_RECTANGLES;
    snapshotCapacity_ = kInitialSnapshotSize;
  }
  return region_ && scratch_ && snapshot_;
}

bool ReadableRegion::isEmpty() const {
  RECT box;
  return !region_ || GetRgnBox(region_, &box) == NULLREGION;
}

bool ReadableRegion::fetchBoundsXRect(XRect* out) const {
  RECT box;
  int kind = region_ ? GetRgnBox(region_, &box) : ERROR;
  if (kind == ERROR) return false;
  if (kind == NULLREGION) box = RECT{0, 0, 0, 0};
  *static_cast<RECT*>(out) = box;
  return true;
}

bool ReadableRegion::isPointInRegion(int x, int y) const {
  return region_ && PtInRegion(region_, x, y);
}

bool ReadableRegion::excludeFrom(Region* target) const {
  return target && subtractFrom(target->region_);
}

bool ReadableRegion::addTo(Region* target) const {
  return target && region_ && target->addInRegion(region_);
}

bool ReadableRegion::intersectWith(HRGN h) const {
  return region_ && h && combined(CombineRgn(h, region_, h, RGN_AND));
}

bool ReadableRegion::copyTo(HRGN h) const {
  return region_ && h && combined(CombineRgn(h, region_, nullptr, RGN_COPY));
}

bool ReadableRegion::excludeAndCopy(HRGN h) const {
  return region_ && h && combined(CombineRgn(h, region_, h, RGN_DIFF));
}

bool ReadableRegion::subtractFrom(HRGN h) const {
  return region_ && h && combined(CombineRgn(h, h, region_, RGN_DIFF));
}

// The old buffer and capacity are replaced only once the allocation succeeds. Rectangles aren't
// carried over, since fetchRectFirst refills the buffer afterwards.
bool ReadableRegion::growSnapshotBuffer(uint32_t bytes) {
  if (bytes > INT32_MAX || bytes < kHeaderSize) return false;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes]);
  if (!grown) return false;
  if (snapshot_) memcpy(grown.get(), snapshot_.get(), kHeaderSize);
  snapshot_ = std::move(grown);
  snapshotCapacity_ = static_cast<int32_t>(bytes);
  return true;
}

// With 48 bytes, (48 - 32) / 16 leaves room for one rectangle; the initial 36 bytes give 0.
uint32_t ReadableRegion::snapshotCount() const {
  const auto* header = reinterpret_cast<const RGNDATAHEADER*>(snapshot_.get());
  // Never trust the count beyond what the buffer holds.
  uint32_t fits = (static_cast<uint32_t>(snapshotCapacity_) - kHeaderSize) / sizeof(RECT);
  return header->nCount < fits ? header->nCount : fits;
}

bool ReadableRegion::fetchRectFirst(XRect* out) {
  if (iterating_ || !region_ || !snapshot_) return false;
  // Without a buffer the call returns the bytes needed, such as 32 + 2 * 16 = 64 for two
  // rectangles. An empty region needs just the header and fails at the count check.
  DWORD size = GetRegionData(region_, 0, nullptr);
  if (size == 0) return false;
  if (size > static_cast<DWORD>(snapshotCapacity_)) growSnapshotBuffer(size);
  if (static_cast<DWORD>(snapshotCapacity_) < size) return false;
  if (GetRegionData(region_, size, reinterpret_cast<RGNDATA*>(snapshot_.get())) == 0) return false;
  if (snapshotCount() == 0) return false;
  iterating_ = true;
  nextIndex_ = 0;
  startIndex_ = 0;
  fetchSnapshotRect(out);
  return true;
}

void ReadableRegion::fetchSnapshotRect(XRect* out) {
  const auto* rects = reinterpret_cast<const RECT*>(snapshot_.get() + kHeaderSize);
  memcpy(static_cast<RECT*>(out), &rects[nextIndex_], sizeof(RECT));
  // Wrapping to 0 is the end mark that fetchRectNext compares with startIndex_. With two
  // rectangles the index goes 0, 1, 0, so the second fetchRectNext returns false.
  if (static_cast<uint32_t>(++nextIndex_) >= snapshotCount()) nextIndex_ = 0;
}

bool ReadableRegion::fetchRectNext(XRect* out) {
  if (!iterating_) return false;
  if (nextIndex_ != startIndex_) {
    fetchSnapshotRect(out);
    return true;
  }
  iterating_ = false;
  return false;
}

void ReadableRegion::fetchRectEnd() {
  iterating_ = false;
}

Region::Region() : ReadableRegion(0, 0, 0, 0) {}

Region::Region(const ReadableRegion* other) : ReadableRegion(other) {}

Region::Region(int left, int top, int right, int bottom)
    : ReadableRegion(left, top, right, bottom) {}

Region::~Region() = default;

bool Region::setToRect(int left, int top, int right, int bottom) {
  return region_ && SetRectRgn(region_, left, top, right, bottom);
}

bool Region::addXRect(int left, int top, int right, int bottom) {
  // A failed SetRectRgn leaves the scratch as it was; the union goes on with that.
  if (scratch_) SetRectRgn(scratch_, left, top, right, bottom);
  return addInRegion(scratch_);
}

bool Region::excludeXRect(const XRect& rect) {
  if (!scratch_ || !SetRectRgn(scratch_, rect.left, rect.top, rect.right, rect.bottom)) {
    return false;
  }
  return excludeRegion(scratch_);
}

bool Region::intersectInThis(const XRect& rect) {
  if (!region_ || !scratch_ ||
      !SetRectRgn(scratch_, rect.left, rect.top, rect.right, rect.bottom)) {
    return false;
  }
  return combined(CombineRgn(region_, region_, scratch_, RGN_AND));
}

// region_ is touched only by the final union; rect and its overlap with other are built in
// scratch_. The box query is needed because intersectWith reports an empty overlap as success.
bool Region::addIntersection(const XRect& rect, const ReadableRegion* other) {
  if (!other || !scratch_ || !SetRectRgn(scratch_, rect.left, rect.top, rect.right, rect.bottom)) {
    return false;
  }
  if (!other->intersectWith(scratch_)) return false;
  RECT box;
  if (GetRgnBox(scratch_, &box) == NULLREGION) return false;
  return addInRegion(scratch_);
}

bool Region::copySubtractIntersect(const ReadableRegion* other) {
  if (!other || !region_) return false;
  // The first step reduces region_ to its overlap with other, the second turns that into other
  // minus the overlap. An empty overlap counts as success, so the result is then all of other.
  return other->intersectWith(region_) && other->excludeAndCopy(region_);
}

void Region::clipToPositive() {
  RECT box;
  if (!region_ || GetRgnBox(region_, &box) == ERROR) return;
  // The box's own right and bottom cut nothing on the positive side: (-10, 5, 100, 50) is cut with
  // (0, 0, 100, 50) to (0, 5, 100, 50).
  if (box.left < 0 || box.top < 0) intersectInThis(XRect(0, 0, box.right, box.bottom));
}

bool Region::addInRegion(HRGN h) {
  return region_ && h && combined(CombineRgn(region_, region_, h, RGN_OR));
}

bool Region::excludeRegion(HRGN h) {
  return region_ && h && combined(CombineRgn(region_, region_, h, RGN_DIFF));
}

// Returns false while a plain walk is open, because fetchRectFirst refuses a second one.
bool Region::removeRectFirst(XRect* out) {
  if (removing_) return false;
  removing_ = fetchRectFirst(out);
  if (removing_) excludeXRect(*out);
  return removing_;
}

bool Region::removeRectNext(XRect* out) {
  if (!removing_) return false;
  if (!fetchRectNext(out)) {
    removing_ = false;
    return false;
  }
  excludeXRect(*out);
  return true;
}

// Clears both flags so that a new walk or drain can start; rectangles not yet handed out stay in
// the region.
void Region::removeRectEnd() {
  removing_ = false;
  fetchRectEnd();
}
