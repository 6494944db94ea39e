// The rectangles of one VGP_ScreenData message, read with every length checked against the
// message. Only the structure is checked here; whether the rectangles fit the picture is the
// picture's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vgp_messages.h"
#include "viewer_status.h"

struct ScreenDataEntry {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  enumVGPScreenDataType kind = VGP_SCREEN_NOT_SHARED;
  bool compressed = false;        // pixel kinds only
  const uint8_t* data = nullptr;  // pixel kinds only; points into the message
  uint16_t dataLength = 0;

  bool isPixels() const { return kind == VGP_SCREEN_PIXELS_8 || kind == VGP_SCREEN_PIXELS_24; }
  int bytesPerPixel() const { return kind == VGP_SCREEN_PIXELS_24 ? 3 : 1; }
};

// Reads every rectangle of a screen-data message (type byte included in `message`). kDrawn when
// the structure is sound; *entries then holds exactly the count the message names.
ViewerStatus parseScreenData(const uint8_t* message, size_t length,
                             std::vector<ScreenDataEntry>* entries);
