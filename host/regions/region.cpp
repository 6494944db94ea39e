#include "region.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "region_backend.h"

namespace rb = region_backend;

namespace {

// The rectangle-list header and 4 spare bytes: room for no rectangle.
constexpr int32_t kInitialSnapshotSize = 36;
constexpr uint32_t kHeaderSize = sizeof(rb::ListHeader);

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
  if (region_) rb::destroy(region_);
  if (scratch_) rb::destroy(scratch_);
}

bool ReadableRegion::makeRegion(int left, int top, int right, int bottom) {
  region_ = rb::create(left, top, right, bottom);
  scratch_ = rb::create(0, 0, 0, 0);
  snapshot_.reset(new (std::nothrow) uint8_t[kInitialSnapshotSize]());
  if (snapshot_) {
    auto* header = reinterpret_cast<rb::ListHeader*>(snapshot_.get());
    header->size = kHeaderSize;
    header->kind = rb::kRectangles;
    snapshotCapacity_ = kInitialSnapshotSize;
  }
  return region_ && scratch_ && snapshot_;
}

bool ReadableRegion::isEmpty() const {
  XRect box;
  return !region_ || rb::box(region_, &box) == rb::Kind::kEmpty;
}

bool ReadableRegion::fetchBoundsXRect(XRect* out) const {
  XRect box;
  rb::Kind kind = region_ ? rb::box(region_, &box) : rb::Kind::kError;
  if (kind == rb::Kind::kError) return false;
  if (kind == rb::Kind::kEmpty) box = XRect(0, 0, 0, 0);
  *out = box;
  return true;
}

bool ReadableRegion::isPointInRegion(int x, int y) const {
  return region_ && rb::contains(region_, x, y);
}

bool ReadableRegion::excludeFrom(Region* target) const {
  return target && subtractFrom(target->region_);
}

bool ReadableRegion::addTo(Region* target) const {
  return target && region_ && target->addInRegion(region_);
}

bool ReadableRegion::intersectWith(RegionHandle h) const {
  return region_ && h && rb::combine(h, region_, h, rb::Combine::kAnd);
}

bool ReadableRegion::copyTo(RegionHandle h) const {
  return region_ && h && rb::combine(h, region_, nullptr, rb::Combine::kCopy);
}

bool ReadableRegion::excludeAndCopy(RegionHandle h) const {
  return region_ && h && rb::combine(h, region_, h, rb::Combine::kDiff);
}

bool ReadableRegion::subtractFrom(RegionHandle h) const {
  return region_ && h && rb::combine(h, h, region_, rb::Combine::kDiff);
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

uint32_t ReadableRegion::snapshotCount() const {
  const auto* header = reinterpret_cast<const rb::ListHeader*>(snapshot_.get());
  // Never trust the count beyond what the buffer holds.
  uint32_t fits = (static_cast<uint32_t>(snapshotCapacity_) - kHeaderSize) / sizeof(XRect);
  return header->count < fits ? header->count : fits;
}

bool ReadableRegion::fetchRectFirst(XRect* out) {
  if (iterating_ || !region_ || !snapshot_) return false;
  uint32_t size = rb::listData(region_, 0, nullptr);
  if (size == 0) return false;
  if (size > static_cast<uint32_t>(snapshotCapacity_)) growSnapshotBuffer(size);
  if (static_cast<uint32_t>(snapshotCapacity_) < size) return false;
  if (rb::listData(region_, size, snapshot_.get()) == 0) return false;
  if (snapshotCount() == 0) return false;
  iterating_ = true;
  nextIndex_ = 0;
  startIndex_ = 0;
  fetchSnapshotRect(out);
  return true;
}

void ReadableRegion::fetchSnapshotRect(XRect* out) {
  memcpy(out, snapshot_.get() + kHeaderSize + static_cast<size_t>(nextIndex_) * sizeof(XRect),
         sizeof(XRect));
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
  return region_ && rb::setRect(region_, left, top, right, bottom);
}

bool Region::addXRect(int left, int top, int right, int bottom) {
  // A failed setRect leaves the scratch as it was; the union goes on with that.
  if (scratch_) rb::setRect(scratch_, left, top, right, bottom);
  return addInRegion(scratch_);
}

bool Region::excludeXRect(const XRect& rect) {
  if (!scratch_ || !rb::setRect(scratch_, rect.left, rect.top, rect.right, rect.bottom)) {
    return false;
  }
  return excludeRegion(scratch_);
}

bool Region::intersectInThis(const XRect& rect) {
  if (!region_ || !scratch_ ||
      !rb::setRect(scratch_, rect.left, rect.top, rect.right, rect.bottom)) {
    return false;
  }
  return rb::combine(region_, region_, scratch_, rb::Combine::kAnd);
}

bool Region::addIntersection(const XRect& rect, const ReadableRegion* other) {
  if (!other || !scratch_ || !rb::setRect(scratch_, rect.left, rect.top, rect.right, rect.bottom)) {
    return false;
  }
  if (!other->intersectWith(scratch_)) return false;
  XRect box;
  if (rb::box(scratch_, &box) == rb::Kind::kEmpty) return false;
  return addInRegion(scratch_);
}

bool Region::copySubtractIntersect(const ReadableRegion* other) {
  if (!other || !region_) return false;
  // The first step reduces region_ to its overlap with other, the second turns that into other
  // minus the overlap. An empty overlap counts as success, so the result is then all of other.
  return other->intersectWith(region_) && other->excludeAndCopy(region_);
}

void Region::clipToPositive() {
  XRect box;
  if (!region_ || rb::box(region_, &box) == rb::Kind::kError) return;
  if (box.left < 0 || box.top < 0) intersectInThis(XRect(0, 0, box.right, box.bottom));
}

bool Region::addInRegion(RegionHandle h) {
  return region_ && h && rb::combine(region_, region_, h, rb::Combine::kOr);
}

bool Region::excludeRegion(RegionHandle h) {
  return region_ && h && rb::combine(region_, region_, h, rb::Combine::kDiff);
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
