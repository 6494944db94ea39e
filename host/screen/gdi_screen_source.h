// The display as the scanner's source: a full-screen DIB section holds the copy of what the
// viewers were last sent, one-line grabs go through a line buffer, grabs for sending are
// converted to the output depth by GDI, and on palette displays the system palette is followed.
// Application thread only, inside the engine's lock.
#pragma once

#include <windows.h>

#include <cstdint>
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
  bool grabToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) override;
  bool detectPaletteChanges(DibFormat& format) override;

 private:
  void deleteScreenResources();
  void readDisplayOrigin();
  bool grabBits(int dx, int dy, const XRect& rect, HDC source, HBITMAP destination);
  bool isSystemPaletteChanged();
  bool updateCompatPalette();
  void deleteCompatPalette();
  void report(int site);

  HCHIInterface* errors_;
  ScreenFacts facts_;
  win::ScopedCreatedDC display_;
  POINT displayOrigin_{};  // the virtual screen's top-left in the display context's coordinates
  win::ScopedCreatedDC memory1_;
  win::ScopedCreatedDC memory2_;
  DibFormat format_;
  win::ScopedBitmap screenCopy_;
  uint8_t* screenBits_ = nullptr;
  win::ScopedBitmap lineBuffer_;
  uint8_t* lineBits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  int bytesPerPixel_ = 0;
  int stride_ = 0;
  win::ScopedPalette screenPalette_;
  HPALETTE savedPalettes_[3] = {};
  std::vector<PALETTEENTRY> paletteCopy_;
};
