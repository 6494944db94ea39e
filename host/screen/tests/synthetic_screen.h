// A screen held in memory for the scanner's rules: the live picture, the copy of what the viewers
// were last sent, and a line source over the live picture.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "scan_core.h"

class SyntheticScreen {
 public:
  SyntheticScreen(int width, int height, int bytesPerPixel);

  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerPixel() const { return bpp_; }
  int stride() const { return stride_; }
  uint8_t* copyBits() { return copy_.data(); }
  const uint8_t* live(int x, int y) const {
    return live_.data() + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * bpp_;
  }
  // Sets one pixel of the live picture to a colour derived from value.
  void paint(int x, int y, uint32_t value);
  void fill(const ScanRect& rect, uint32_t value);
  // The viewers are sent rect: the copy takes the live pixels there.
  void send(const ScanRect& rect);
  bool differs(int x, int y) const;
  bool anyDifference(const ScanRect& area) const;
  void attachTo(ScanCore& core) { core.attachCopy(copy_.data(), stride_, width_, height_, bpp_); }
  ScanLineSource source() { return ScanLineSource{&SyntheticScreen::readLine, this}; }
  int linesRead() const { return linesRead_; }

 private:
  static const uint8_t* readLine(void* screen, int y, int x0, int x1);

  int width_, height_, bpp_, stride_;
  std::vector<uint8_t> live_;
  std::vector<uint8_t> copy_;
  int linesRead_ = 0;
};

// One scanner pass over area: beginPass, scanRect, endPass; returns what it found.
std::vector<ScanRect> scanPass(ScanCore& core, SyntheticScreen& screen, const ScanRect& area);
