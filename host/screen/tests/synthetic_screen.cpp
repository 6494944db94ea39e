/*
 * Two buffers with the same layout hold the live picture and what was last sent, so one byte
 * offset finds a pixel in both. Painting changes the first, sending copies it across, and a scan
 * pass looks for what still differs.
 */
#include "synthetic_screen.h"

#include <cstring>

// Rows are padded to 4 bytes: 203 pixels of 3 bytes take 609, so the stride is 612.
SyntheticScreen::SyntheticScreen(int width, int height, int bytesPerPixel)
    : width_(width),
      height_(height),
      bpp_(bytesPerPixel),
      stride_((bytesPerPixel * width + 3) & ~3),
      live_(static_cast<size_t>(stride_) * height, 0x40),
      copy_(live_) {}

void SyntheticScreen::paint(int x, int y, uint32_t value) {
  uint8_t* p = live_.data() + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * bpp_;
  // Lowest byte first: 0x123456 is stored as 56 34 12 at 3 bytes per pixel, but as 56 alone at 1.
  for (int i = 0; i < bpp_; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (i % 4)));
}

void SyntheticScreen::fill(const ScanRect& rect, uint32_t value) {
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) paint(x, y, value);
  }
}

void SyntheticScreen::send(const ScanRect& rect) {
  for (int y = rect.top; y < rect.bottom; ++y) {
    size_t offset = static_cast<size_t>(y) * stride_ + static_cast<size_t>(rect.left) * bpp_;
    // Nothing is clipped: rect must lie inside the picture, with left not beyond right, or the
    // size wraps.
    memcpy(copy_.data() + offset, live_.data() + offset,
           static_cast<size_t>(rect.right - rect.left) * bpp_);
  }
}

bool SyntheticScreen::differs(int x, int y) const {
  size_t offset = static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * bpp_;
  return memcmp(live_.data() + offset, copy_.data() + offset, static_cast<size_t>(bpp_)) != 0;
}

bool SyntheticScreen::anyDifference(const ScanRect& area) const {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (differs(x, y)) return true;
    }
  }
  return false;
}

const uint8_t* SyntheticScreen::readLine(void* context, int y, int x0, int) {
  auto* self = static_cast<SyntheticScreen*>(context);
  ++self->linesRead_;
  return self->live_.data() + static_cast<size_t>(y) * self->stride_ +
         static_cast<size_t>(x0) * self->bpp_;
}

// Findings are not sent here, so the caller must send them before the copy matches.
std::vector<ScanRect> scanPass(ScanCore& core, SyntheticScreen& screen, const ScanRect& area) {
  std::vector<ScanRect> found;
  core.beginPass(area.bottom - area.top);
  core.scanRect(area, screen.source(), found);
  core.endPass(!found.empty());
  return found;
}
