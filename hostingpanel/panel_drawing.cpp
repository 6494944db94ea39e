/*
 * Draws the bars of the statistics window and the one-line text of the shared-window notice,
 * straight into a device context that the caller supplies. Bar geometry and text shortening are
 * kept apart from the painting: one is plain arithmetic, the other measures through a callback.
 * Both painters work out their layout anew on each call and keep no state between calls.
 */
#include "panel_drawing.h"

#include <cstring>
#include <vector>

#include "win/handles.h"

LatencyBar latencyBar(int width, int height, int row, int value) {
  static constexpr int kRowTwentieths[3] = {15, 9, 3};
  LatencyBar bar{};
  // With width 200 the bar runs from 110 to 180; a value of 5000 fills 70 * 5000 / 20000 = 17
  // pixels, up to 127. At height 200 the rows lie at y 150, 90 and 30.
  bar.startX = 11 * width / 20;
  int length = 7 * width / 20;
  bar.endX = bar.startX + length;
  bar.filledEndX = bar.startX + length * value / kLatencyLimit;
  bar.y = kRowTwentieths[row] * height / 20;
  return bar;
}

void drawLatencyBars(HDC dc, int width, int height, const int values[3],
                     const StatsDrawingObjects& objects) {
  {
    win::ScopedSelectObject font(dc, objects.font);
    COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    for (int row = 0; row < 3; ++row) {
      LatencyBar bar = latencyBar(width, height, row, values[row]);
      TextOutA(dc, bar.startX - 11, bar.y + 1, "0", 1);
      TextOutA(dc, bar.endX + 3, bar.y + 1, "20+", 3);
    }
    SetBkColor(dc, oldBack);
  }
  win::ScopedSelectObject pen(dc, objects.pen);
  {
    win::ScopedSelectObject brush(dc, objects.captionBrush);
    for (int row = 0; row < 3; ++row) {
      LatencyBar bar = latencyBar(width, height, row, values[row]);
      Rectangle(dc, bar.startX, bar.y, bar.filledEndX, bar.y + kLatencyBarHeight);
    }
  }
  win::ScopedSelectObject brush(dc, objects.faceBrush);
  for (int row = 0; row < 3; ++row) {
    LatencyBar bar = latencyBar(width, height, row, values[row]);
    // Rectangle leaves out its right edge, so the two parts meet at filledEndX without
    // overlapping. A full bar has no rest to draw.
    if (bar.filledEndX < bar.endX) {
      Rectangle(dc, bar.filledEndX, bar.y, bar.endX, bar.y + kLatencyBarHeight);
    }
  }
}

std::string shortenToFit(const char* text, int room, const char* mark,
                         const std::function<int(const char*, int)>& widthOf) {
  // Byte offsets of each character's end.
  std::vector<int> ends;
  for (const char* p = text; *p;) {
    const char* next = CharNextA(p);
    // CharNextA stays put at the end of a string; without this check a step that makes no progress
    // would loop forever.
    if (next == p) break;
    p = next;
    ends.push_back(static_cast<int>(p - text));
  }
  int bytes = ends.empty() ? 0 : ends.back();
  int characters = static_cast<int>(ends.size());
  if (widthOf(text, bytes) <= room || characters <= 2)
    return std::string(text, static_cast<size_t>(bytes));
  int markWidth = widthOf(mark, static_cast<int>(strlen(mark)));
  int keep = 0;  // bytes of the longest prefix that fits with the mark
  // Longest first, so the first fit wins. With five characters of 10 pixels, a mark of 15 and room
  // for 40, four and three characters fail (55, 45) and two fit (35).
  for (int k = characters - 1; k >= 1; --k) {
    if (widthOf(text, ends[static_cast<size_t>(k - 1)]) + markWidth <= room) {
      keep = ends[static_cast<size_t>(k - 1)];
      break;
    }
  }
  // ends[1] exists because texts of up to two characters returned above. This result may be wider
  // than room.
  if (keep == 0) keep = ends[1];
  return std::string(text, static_cast<size_t>(keep)) + mark;
}

void drawNoticeText(HWND dialog, HDC dc, const char* text, const char* mark, HFONT font) {
  RECT box{};
  GetWindowRect(dialog, &box);
  // The 60 pixels are the two side margins of 30 used for the corners below; change them together.
  int room = box.right - box.left - 60;
  // Selected before shortening, because the callback measures with the font that dc currently
  // holds.
  win::ScopedSelectObject selected(dc, font);
  std::string shown = shortenToFit(text, room, mark, [dc](const char* s, int length) {
    SIZE size{};
    GetTextExtentPoint32A(dc, s, length, &size);
    return static_cast<int>(size.cx);
  });
  POINT corners[2] = {{box.left + 30, box.top + 36}, {box.right - 30, box.bottom - 22}};
  ScreenToClient(dialog, &corners[0]);
  ScreenToClient(dialog, &corners[1]);
  RECT area{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // A title is shown as it is: no ampersand becomes an underline.
  DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &area,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkColor(dc, oldBack);
}
