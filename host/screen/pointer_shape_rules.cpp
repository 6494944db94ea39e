/*
 * Computes the pointer tick period, checks cursor bitmap sizes and turns cursor masks into
 * four-byte viewer pixels.
 */
#include "pointer_shape_rules.h"

namespace pointer_shape {

namespace {

bool bitAt(const uint8_t* rows, int row, int column) {
  // The leftmost pixel is the byte's top bit: column 10 reads byte 1, shifted right by 5.
  return (rows[row * kMaskRowBytes + column / 8] >> (7 - column % 8)) & 1;
}

}  // namespace

int timerPeriod(int rateFigure, int rateBase) {
  const int figure = std::clamp(rateFigure, 1, kMaxRateFigure);
  // The second term is a floor: figure 10 never goes below 100 ms. With a base of 100 the first
  // term wins, at 499.
  return std::max(400000000 / (figure * rateBase + 800000), 1000 / figure);
}

bool isSupported(int maskWidth, int maskHeight, bool hasColour, int colourWidth, int colourHeight) {
  if (maskWidth != kSide) return false;
  if (!hasColour) return maskHeight == 2 * kSide;
  return maskHeight == kSide && colourWidth == kSide && colourHeight == kSide;
}

void toViewerPixels(const uint8_t* maskRows, const uint8_t* colourRows,
                    const uint8_t (&monoColours)[2][3], bool monochrome, uint8_t* pixels) {
  const uint8_t* andRows = maskRows;
  // The XOR rows start 32 * 4 = 128 bytes in, after the whole AND mask.
  const uint8_t* xorRows = maskRows + kSide * kMaskRowBytes;  // monochrome only
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      uint8_t* out = pixels + (row * kSide + column) * 4;
      const bool andBit = bitAt(andRows, row, column);
      if (monochrome) {
        const bool xorBit = bitAt(xorRows, row, column);
        const uint8_t* entry = monoColours[xorBit ? 1 : 0];
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
        out[3] = !andBit ? 255 : (xorBit ? 1 : 0);
      } else {
        const uint8_t* in = colourRows + row * kColourRowBytes + column * 3;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        const bool black = in[0] == 0 && in[1] == 0 && in[2] == 0;
        // With the AND bit set, a black pixel gets 0 and one of (0, 0, 1) gets 1.
        out[3] = !andBit ? 255 : (black ? 0 : 1);
      }
    }
  }
}

}  // namespace pointer_shape
