// The X display's own pixels, as its dump tool writes them (xwd -root): for tests that check what
// the viewers see against what the X server shows, without going through the platform's GDI.
// The X root's (0, 0) is the virtual screen's top-left, so its coordinates are the viewers'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XDisplayImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top-down

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Dumps the whole X display (the DISPLAY this program's Wine runs on) and reads it back; false
// with a reason when the tool cannot run or its file cannot be read.
bool captureXDisplay(XDisplayImage* image, std::string* error);

// Reads a dump of a true-colour display (ZPixmap, 24 or 32 bits per pixel, either byte order).
bool parseXwd(const std::vector<uint8_t>& file, XDisplayImage* image, std::string* error);
