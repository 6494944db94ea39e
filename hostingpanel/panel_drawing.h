// What the statistics window and the shared-window notice draw.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

inline constexpr int kLatencyLimit = 20000;  // a bar is full at this figure
inline constexpr int kLatencyBarHeight = 15;

struct LatencyBar {
  int startX, endX, filledEndX, y;
};

// Geometry of row 0 (first figure, lowest), 1 or 2 (third figure, highest) in a client area of
// width x height, for a value already limited to 0..kLatencyLimit.
LatencyBar latencyBar(int width, int height, int row, int value);

struct StatsDrawingObjects {
  HPEN pen;
  HBRUSH captionBrush;
  HBRUSH faceBrush;
  HFONT font;
};

void drawLatencyBars(HDC dc, int width, int height, const int values[3],
                     const StatsDrawingObjects& objects);

// The text as it fits into room pixels: whole when it fits or has at most two characters;
// otherwise its longest prefix (at most all but one character) that fits together with the
// continuation mark, followed by the mark; the first two characters and the mark when no prefix
// fits. Characters are stepped in the current multi-byte code page.
std::string shortenToFit(const char* text, int room, const char* mark,
                         const std::function<int(const char*, int)>& widthOf);

// Draws the notice text (shortened as needed) into the notice dialog.
void drawNoticeText(HWND dialog, HDC dc, const char* text, const char* mark, HFONT font);
