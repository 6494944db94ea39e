// Finds the parts of the hosted region whose pixels differ from what the viewers were last sent,
// and grabs pixels for sending. A full-screen copy holds the pixels as last grabbed for sending;
// the comparison rules are ScanCore's, fed with screen lines read through GDI. Runs on the
// application thread only, inside the engine's lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

class HCHIInterface;

#include "../regions/region.h"
#include "scan_core.h"
#include "screen_services.h"
#include "win/handles.h"

// A bitmap header followed by room for a 256-entry colour table.
struct DibFormat {
  BITMAPINFOHEADER header{};
  RGBQUAD colours[256]{};
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(&header); }
};

class HostedRegionScanner {
 public:
  // errors: where failed platform calls are reported (may be null).
  explicit HostedRegionScanner(HCHIInterface* errors);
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
  // The screen as the coordinator sees it now: size and depth for the copy, the platform and
  // layered windows for the grab's raster operation.
  void setScreenFacts(const ScreenFacts& facts) { facts_ = facts; }

  const ScanCore& rules() const { return core_; }
  int currentGap() const { return core_.currentGap(); }
  int scanlineGap() const { return core_.scanlineGap(); }
  int startScanline() const { return core_.startScanline(); }
  int minimumGap() const { return core_.minimumGap(); }
  int maximumGap() const { return core_.maximumGap(); }
  static int startlineCycleOffset(int k, int gap) { return ScanCore::startlineCycleOffset(k, gap); }

 private:
  bool updateScreenResources();
  void deleteScreenResources();
  // The line source of the comparison: one screen line through the line buffer.
  static const uint8_t* readScreenLine(void* scanner, int y, int x0, int x1);
  bool grabBits(int dx, int dy, const XRect& rect, HDC source, HBITMAP destination);
  bool isSystemPaletteChanged();
  bool updateCompatPalette();
  void deleteCompatPalette();
  void report(int site);

  HCHIInterface* errors_;
  ScreenFacts facts_;
  ScanCore core_;
  std::vector<ScanRect> found_;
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
