// Finds the parts of the hosted region whose pixels differ from what the viewers were last sent.
// A full-screen copy holds the pixels as last grabbed for sending; every n-th scanline of the
// region is compared with the live screen and each difference grown into a rectangle through its
// neighbouring changed lines. The gap n halves while changes keep coming and doubles while the
// screen is quiet; the sampled lines move from pass to pass (bit-reversed order) so every line is
// visited within n passes. Runs on the application thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../regions/region.h"
#include "win/handles.h"

// A bitmap header followed by room for a 256-entry colour table.
struct DibFormat {
  BITMAPINFOHEADER header{};
  RGBQUAD colours[256]{};
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(&header); }
};

class HostedRegionScanner {
 public:
  HostedRegionScanner();
  ~HostedRegionScanner();
  HostedRegionScanner(const HostedRegionScanner&) = delete;
  HostedRegionScanner& operator=(const HostedRegionScanner&) = delete;

  // Scans region; afterwards changedRegion() holds what changed. True when something did.
  bool constructUpdatedRegion(ReadableRegion* region);
  Region& changedRegion() { return changed_; }
  // Refreshes the screen copy over rect, then writes rect's pixels into buffer in format's depth
  // (rows top-down, each padded to 4 bytes). format's width and height are set to rect's.
  bool grabDIBToSend(const XRect& rect, DibFormat& format, uint8_t* buffer);
  // 8-bit output: true when the system palette changed; format's colour table then holds it.
  bool detectPaletteChanges(DibFormat& format);
  void markResourcesStale() { resourcesStale_ = true; }

  int currentGap() const { return currentGap_; }
  int scanlineGap() const { return scanlineGap_; }
  int startScanline() const { return startScanline_; }
  int minimumGap() const { return minimumGap_; }
  int maximumGap() const { return maximumGap_; }
  // The start-line offset of pass k for a gap (bit-reversed order); exposed for tests.
  static int startlineCycleOffset(int k, int gap);

 private:
  bool updateScreenResources();
  void deleteScreenResources();
  void determineScanlineGap(int height);
  void findStartScanline();
  void findUpdatesInRect(const XRect& rect);
  XRect findChangeBounds(const XRect& rect, int y, int first, int last);
  // Scans from start towards farLine one line at a time while lines change; returns the last
  // changed line or -1, widening minX/maxX.
  int doMultipleScans(int farLine, int start, int left, int right, int& minX, int& maxX);
  bool scanLineForChange(int y, int x0, int x1, int limit, int& first, int& last);
  bool grabBits(int dx, int dy, const XRect& rect, HDC source, HBITMAP destination);
  bool isSystemPaletteChanged();
  bool updateCompatPalette();
  void deleteCompatPalette();
  void report(int site);

  int minimumGap_;
  int maximumGap_;
  int currentGap_;
  int scanlineGap_ = 1;
  int cycleCounter_ = 0;
  int startScanline_ = 0;
  bool resourcesStale_ = true;
  Region changed_;
  win::ScopedCreatedDC display_;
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
