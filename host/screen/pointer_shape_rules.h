// The pointer tracker's rules apart from the platform: which shape message a pointer change
// calls for, the 25 shape slots the tracker shares with the viewers, which cursor bitmaps the
// viewers' 32 x 32 form can carry and how their masks become its pixels, and the tick period.
// Handles are opaque values of the platform's cursor type. Application thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

// The viewers' shape slots: a shape sent in full takes the next slot (the oldest once all are
// filled) and is named by it afterwards.
template <typename Handle>
class PointerSlotCache {
 public:
  static constexpr int kSlotCount = 25;
  // True, with the slot, when a filled slot holds the handle.
  bool isCursorCached(Handle cursor, int* slot) const {
    for (int i = 0; i < filled_; ++i) {
      if (slots_[i] == cursor) {
        *slot = i;
        return true;
      }
    }
    return false;
  }
  // Stores the handle in the next slot and returns that slot.
  void cacheCursor(Handle cursor, int* slot) {
    slots_[next_] = cursor;
    *slot = next_;
    next_ = next_ == kSlotCount - 1 ? 0 : next_ + 1;
    if (filled_ < kSlotCount) ++filled_;
  }
  void clear() {
    std::fill(std::begin(slots_), std::end(slots_), Handle{});
    next_ = 0;
    filled_ = 0;
  }
  int filledCount() const { return filled_; }
  // The slot the next cacheCursor fills.
  int nextSlot() const { return next_; }

 private:
  Handle slots_[kSlotCount] = {};
  int next_ = 0;
  int filled_ = 0;
};

namespace pointer_shape {

// Shape message kinds.
constexpr int kKindHidden = 0;
constexpr int kKindShow = 1;
constexpr int kKindStore = 2;
constexpr int kDefaultSlot = 25;  // the viewers' own default pointer
constexpr int kSide = 32;
constexpr int kMaskRowBytes = kSide / 8;
constexpr int kColourRowBytes = kSide * 3;
constexpr int kPixelsLength = kSide * kSide * 4;
// Beyond this "Timer" figure the period formula's product overflows, and the period is below a
// millisecond anyway.
constexpr int kMaxRateFigure = 1000;

// The tick period in milliseconds for a "Timer" figure (clamped to 1..kMaxRateFigure) and the
// link's base rate.
int timerPeriod(int rateFigure, int rateBase);

// Whether a cursor's bitmaps fit the viewers' form: a 32 x 32 colour bitmap over a 32 x 32 mask,
// or (monochrome, no colour bitmap) a 32 x 64 mask, AND rows over XOR rows.
bool isSupported(int maskWidth, int maskHeight, bool hasColour, int colourWidth, int colourHeight);

// The viewers' 32 x 32 pixels (blue, green, red, alpha per pixel) from the masks read top-down:
// maskRows are 1-bit rows (the AND mask, then for monochrome the XOR mask), colourRows 24-bit
// rows (colour cursors only); monoColours the mask's two palette entries (blue, green, red).
// Alpha: 255 where the AND bit is clear; else 1 where the pixel inverts (XOR bit, or a colour
// that is not black), 0 where it is transparent.
void toViewerPixels(const uint8_t* maskRows, const uint8_t* colourRows,
                    const uint8_t (&monoColours)[2][3], bool monochrome, uint8_t* pixels);

}  // namespace pointer_shape

// A shape message that is due, and what the viewers know once it went out. Nothing of it is
// taken as known before the message is queued: a shape that found no buffer is looked at again
// on the next tick, and a slot is never named to the viewers before they were sent its shape.
template <typename Handle>
struct PointerShapeChange {
  int kind = pointer_shape::kKindShow;
  int slot = pointer_shape::kDefaultSlot;
  Handle cursor{};            // the last cursor once sent
  bool setsCursor = false;    // the message is about cursor (not about leaving the area)
  bool storesCursor = false;  // kind 2: cursor takes slot in the cache
  bool leavesSharedArea = false;
};

// What the viewers were last told of the pointer's shape, and the decisions that follow from a
// new look at it.
template <typename Handle>
class PointerShapeState {
 public:
  using Change = PointerShapeChange<Handle>;

  // The pointer could not be read: the next look starts afresh.
  void lostPointer() { overSharedArea_ = false; }
  // The pointer is outside the shared area: true, with change, when the viewers must be told to
  // show their default pointer (once, on leaving).
  bool leaveSharedArea(Change* change) {
    lastCursor_ = Handle{};
    if (!overSharedArea_) return false;
    change->leavesSharedArea = true;
    return true;
  }
  void enterSharedArea() { overSharedArea_ = true; }
  // The pointer shows cursor over the shared area: true, with change, when the viewers do not
  // know it yet (a null cursor hides the pointer).
  bool cursorChange(Handle cursor, Change* change) const {
    if (cursor == lastCursor_) return false;
    change->cursor = cursor;
    change->setsCursor = true;
    if (!cursor) change->kind = pointer_shape::kKindHidden;
    return true;
  }
  // Nothing can be sent for cursor: it counts as looked at.
  void lookedAt(Handle cursor) { lastCursor_ = cursor; }
  // A supported shape: named by its slot when the viewers have it, else sent to the next slot.
  void chooseSlot(Change* change) const {
    if (cache_.isCursorCached(change->cursor, &change->slot)) {
      change->kind = pointer_shape::kKindShow;
      return;
    }
    change->slot = cache_.nextSlot();
    change->storesCursor = true;
    change->kind = pointer_shape::kKindStore;
  }
  // The change's message was queued: the viewers know it now.
  void claim(const Change& change) {
    if (change.leavesSharedArea) overSharedArea_ = false;
    if (change.setsCursor) lastCursor_ = change.cursor;
    if (change.storesCursor) {
      int slot = 0;
      cache_.cacheCursor(change.cursor, &slot);
    }
  }
  // Hosting stopped: the next session's viewers know no shape.
  void reset() {
    cache_.clear();
    lastCursor_ = Handle{};
    overSharedArea_ = false;
  }
  const PointerSlotCache<Handle>& cache() const { return cache_; }

 private:
  PointerSlotCache<Handle> cache_;
  Handle lastCursor_{};
  bool overSharedArea_ = false;
};
