// Grabs the screen as the user sees it and writes it as a PNG file, so that the panel's windows
// can be looked at without Windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ScreenPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top-down rows, 3 bytes a pixel
  COLORREF at(int x, int y) const;
};

// Pumps this thread's messages first, so that what was painted has reached the screen.
ScreenPixels grabScreen();
// False when the file cannot be written.
bool writePng(const ScreenPixels& pixels, const std::string& path);
// grabScreen and writePng into the folder "screenshots" of the current directory.
bool saveScreenshot(const char* name);
