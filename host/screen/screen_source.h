// Where the scanner's pixels come from: a copy of what the viewers were last sent, lines of the
// live screen to compare with it, and grabs for sending. The GDI source reads the display; tests
// give synthetic frames. Application thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../regions/xrect.h"
#include "screen_services.h"

// A bitmap header followed by room for a 256-entry colour table.
struct DibFormat {
  BITMAPINFOHEADER header{};
  RGBQUAD colours[256]{};
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(&header); }
  // Rows top-down, plain RGB, the colour table zeroed.
  static DibFormat topDown(int width, int height, int bitsPerPixel) {
    DibFormat format;
    format.header.biSize = sizeof(BITMAPINFOHEADER);
    format.header.biWidth = width;
    format.header.biHeight = -height;
    format.header.biPlanes = 1;
    format.header.biBitCount = static_cast<WORD>(bitsPerPixel);
    format.header.biCompression = BI_RGB;
    return format;
  }
};

// The copy's pixels: rows top-down, stride bytes apart; null bits when there is none.
struct CopyView {
  uint8_t* bits = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The screen as the engine sees it now (its layered windows decide how lines are grabbed).
  virtual void setFacts(const ScreenFacts& facts) = 0;
  // Brings the copy and line resources to the size and depth of the facts last set (kept when
  // unchanged); false when they cannot be made.
  virtual bool update() = 0;
  virtual CopyView copy() const = 0;
  // The live pixels of line y from x0 to x1 (inclusive) in the copy's format, or null. The
  // pointer stays valid until the next call of any member.
  virtual const uint8_t* readLine(int y, int x0, int x1) = 0;
  // A scan pass begins: lines read before are not to be served again.
  virtual void beginScan() {}
  // The lines from `from` towards `to` are about to be read one after another; (-1, -1): the
  // run ended.
  virtual void expectLines(int from, int to) {
    (void)from;
    (void)to;
  }
  // A tick begins: nothing read from the screen before is to be served again.
  virtual void beginTick() {}
  // Parts of rect (whole rows, from its top down) are about to be grabbed for sending: a source
  // may refresh the copy for more of its rows at once. What it refreshes stays in the caller's
  // pending region until sent.
  virtual void expectGrabs(const XRect& rect) { (void)rect; }
  // Refreshes the copy over rect (wholly on the screen) from the screen, then writes rect's
  // pixels into buffer in format's depth (rows top-down, each padded to 4 bytes); format's width
  // and height are set to rect's.
  virtual bool grabToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) = 0;
  // 8-bit output: true when the screen's palette changed; format's colour table then holds it.
  virtual bool detectPaletteChanges(DibFormat& format) = 0;
};
