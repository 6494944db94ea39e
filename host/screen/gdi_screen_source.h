// The display as the scanner's source: a full-screen DIB section holds the copy of what the
// viewers were last sent, lines are read through a small block buffer (one line at a time on the
// sampling grid, blocks of lines while a change is followed), grabs for sending refresh the copy
// in strips and are converted to the output depth (32 to 24 bits here, other depths by GDI), and
// on palette displays the system palette is followed. Each platform call costs a round trip to the
// Wine and X servers, which is why lines come in blocks and the copy and block stay selected in
// contexts of their own. Application thread only, inside the engine's lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "screen_source.h"
#include "win/handles.h"

class HCHIInterface;

class GdiScreenSource final : public ScreenSource {
 public:
  // errors: where failed platform calls are reported (may be null).
  explicit GdiScreenSource(HCHIInterface* errors);
  ~GdiScreenSource() override;
  GdiScreenSource(const GdiScreenSource&) = delete;
  GdiScreenSource& operator=(const GdiScreenSource&) = delete;

  void setFacts(const ScreenFacts& facts) override { facts_ = facts; }
  bool update() override;
  CopyView copy() const override;
  const uint8_t* readLine(int y, int x0, int x1) override;
  void beginScan() override;
  void expectLines(int from, int to) override;
  void beginTick() override;
  void expectGrabs(const XRect& rect) override;
  bool grabToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) override;
  bool detectPaletteChanges(DibFormat& format) override;

 private:
  void deleteScreenResources();
  void readDisplayOrigin();
  // Copies rect (viewer coordinates) of the display to (dx, dy) of the bitmap selected into destination; a failed copy
  // is reported.
  void copyFromDisplay(HDC destination, int dx, int dy, const XRect& rect);
  bool convertToFormat(const XRect& rect, DibFormat& format, uint8_t* buffer);
  bool isSystemPaletteChanged();
  bool updateCompatPalette();
  void deleteCompatPalette();
  void report(int site);

  HCHIInterface* errors_;
  ScreenFacts facts_;
  win::ScopedCreatedDC display_;
  POINT displayOrigin_{};  // the virtual screen's top-left in the display context's coordinates
  win::ScopedCreatedDC memory1_;  // conversions by GDI
  win::ScopedCreatedDC copyDC_;   // holds the screen copy
  win::ScopedCreatedDC lineDC_;   // holds the line block
  DibFormat format_;
  win::ScopedBitmap screenCopy_;
  uint8_t* screenBits_ = nullptr;
  win::ScopedBitmap lineBlock_;
  uint8_t* lineBits_ = nullptr;
  std::optional<win::ScopedSelectObject> copySelected_;
  std::optional<win::ScopedSelectObject> lineSelected_;
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  int bytesPerPixel_ = 0;
  int stride_ = 0;
  // The lines in the block: blockRows_ lines from blockTop_, columns blockLeft_..blockRight_.
  int blockTop_ = 0;
  int blockRows_ = 0;
  int blockLeft_ = 0;
  int blockRight_ = -1;
  // The run of lines announced by expectLines (runFrom_ < 0: none) and the blocks read in it.
  int runFrom_ = -1;
  int runTo_ = -1;
  int runBlocks_ = 0;
  // Grabs for sending this tick: the rectangle announced by expectGrabs and the rows of it
  // already refreshed in the copy.
  XRect grabArea_;
  XRect freshRows_;
  int nextPartTop_ = -1;
  win::ScopedPalette screenPalette_;
  HPALETTE savedPalettes_[4] = {};
  std::vector<PALETTEENTRY> paletteCopy_;
};
