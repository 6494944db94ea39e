/*
 * Keeps a copy of what a viewer has drawn and, on request, a list of the single rectangles.
 * drawn() and drawnRgb() bring two pixel layouts to one packed form, stamp it and pass it to
 * store(), which updates picture and list under one lock. resize() has to come first, since a
 * picture of 0 x 0 clips everything away, and takeDrawn() yields rectangles only after
 * startKeeping().
 */
#include "picture_watch.h"

#include <time.h>

#include <algorithm>

// Rectangles that only touch give an empty one: x 0 to 10 and x 10 to 20 lead to r = x = 10.
Rect intersect(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int r = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
  if (r <= x || bottom <= y) return {};
  return {x, y, r - x, bottom - y};
}

Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

int64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void PictureWatch::resize(int width, int height) {
  std::lock_guard<std::mutex> guard(lock_);
  picture_.width = width;
  picture_.height = height;
  picture_.pixels.assign(static_cast<size_t>(width) * height, 0);
}

void PictureWatch::drawn(const Rect& rect, const uint32_t* source, int stride) {
  DrawnRect d;
  d.rect = rect;
  d.pixels.resize(static_cast<size_t>(rect.w) * rect.h);
  for (int row = 0; row < rect.h; ++row) {
    const uint32_t* from = source + static_cast<size_t>(rect.y + row) * stride + rect.x;
    uint32_t* to = d.pixels.data() + static_cast<size_t>(row) * rect.w;
    for (int col = 0; col < rect.w; ++col) to[col] = from[col] & 0xffffff;  // no padding byte
  }
  // Stamped before store() waits for the lock, so a busy reader does not make the viewer look
  // slower.
  d.at = nowNs();
  store(std::move(d));
}

void PictureWatch::drawnRgb(const Rect& rect, const uint8_t* rgb, int stride) {
  DrawnRect d;
  d.rect = rect;
  d.pixels.resize(static_cast<size_t>(rect.w) * rect.h);
  uint32_t* out = d.pixels.data();
  for (int row = 0; row < rect.h; ++row) {
    const uint8_t* p = rgb + (static_cast<size_t>(rect.y + row) * stride + rect.x) * 3;
    for (int col = 0; col < rect.w; ++col, p += 3) {
      *out++ = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
  }
  d.at = nowNs();
  store(std::move(d));
}

void PictureWatch::store(DrawnRect&& d) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the part inside the picture is copied: a rectangle at x = -5, 20 wide, gives 15 columns,
  // read from its column 5 on.
  const Rect on = intersect(d.rect, {0, 0, picture_.width, picture_.height});
  for (int row = 0; row < on.h; ++row) {
    const uint32_t* from =
        d.pixels.data() + static_cast<size_t>(on.y - d.rect.y + row) * d.rect.w + (on.x - d.rect.x);
    std::copy(from, from + on.w,
              picture_.pixels.begin() +
                  static_cast<ptrdiff_t>(static_cast<size_t>(on.y + row) * picture_.width + on.x));
  }
  lastDrawnAt_ = d.at;
  ++drawnCount_;
  if (keep_) drawn_.push_back(std::move(d));
}

Picture PictureWatch::picture() {
  std::lock_guard<std::mutex> guard(lock_);
  return picture_;
}

// The copy and the switch share one lock, so each rectangle is either in the returned picture or
// in the list, with none lost between.
Picture PictureWatch::startKeeping() {
  std::lock_guard<std::mutex> guard(lock_);
  keep_ = true;
  drawn_.clear();
  return picture_;
}

void PictureWatch::stopKeeping() {
  std::lock_guard<std::mutex> guard(lock_);
  keep_ = false;
  drawn_.clear();
}

std::vector<DrawnRect> PictureWatch::takeDrawn() {
  std::vector<DrawnRect> taken;
  std::lock_guard<std::mutex> guard(lock_);
  taken.swap(drawn_);
  return taken;
}

int64_t PictureWatch::lastDrawnAt() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastDrawnAt_;
}

uint64_t PictureWatch::drawnCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return drawnCount_;
}
