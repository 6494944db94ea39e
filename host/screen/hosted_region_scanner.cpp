#include "hosted_region_scanner.h"

#include <algorithm>
#include <cstring>

#include "../coordinator/hosting_coordinator.h"
#include "registry_names.h"
#include "registry_settings.h"

namespace {

constexpr char kModuleText[] = "HostedRegionScanner";
// Error-report sites of this class.
constexpr int kSiteContexts = 1;
constexpr int kSiteBuffers = 2;
constexpr int kSiteGrabSelect = 3;
constexpr int kSiteGrabCopy = 4;
constexpr int kSiteSendBitmap = 5;
constexpr int kSiteSendBits = 6;
constexpr int kSitePalette = 7;
constexpr int kDrawingBatchLimit = 5;  // grabs must not lag behind drawing

int largestPowerOfTwoAtMost(int value) {
  int p = 1;
  while (p * 2 <= value) p *= 2;
  return p;
}

}  // namespace

HostedRegionScanner::HostedRegionScanner() {
  int minimum = HRS_DEFAULT_MIN_SCAN;
  int maximum = HRS_DEFAULT_MAX_SCAN;
  COM_ReadRegistryInt32(HRS_REG_SECTION, HRS_REG_MIN_SCAN_ENTRY, HRS_DEFAULT_MIN_SCAN, &minimum);
  COM_ReadRegistryInt32(HRS_REG_SECTION, HRS_REG_MAX_SCAN_ENTRY, HRS_DEFAULT_MAX_SCAN, &maximum);
  // Only the low five bits count; beyond 2^30 the gap would overflow.
  minimumGap_ = 1 << std::min(minimum & 31, 30);
  maximumGap_ = 1 << std::min(maximum & 31, 30);
  if (maximumGap_ < minimumGap_) maximumGap_ = minimumGap_;
  currentGap_ = maximumGap_;
}

HostedRegionScanner::~HostedRegionScanner() {
  deleteScreenResources();
}

void HostedRegionScanner::report(int site) {
  if (pHC) pHC->setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

// ---- Resources ----

bool HostedRegionScanner::updateScreenResources() {
  resourcesStale_ = false;
  int width = 0, height = 0, bits = 0, mode = 0;
  if (pHC) pHC->retrieveScreenConfig(&width, &height, &bits, &mode);
  if (width <= 0 || height <= 0 || bits <= 0) return true;
  if (width == width_ && height == height_ && bits == bitsPerPixel_ && screenCopy_) return true;
  deleteScreenResources();
  display_.reset(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  if (display_) {
    memory1_.reset(CreateCompatibleDC(display_.get()));
    memory2_.reset(CreateCompatibleDC(display_.get()));
  }
  if (!display_ || !memory1_ || !memory2_) {
    report(kSiteContexts);
    deleteScreenResources();
    return false;
  }
  bitsPerPixel_ = bits;
  bytesPerPixel_ = (bits + 7) / 8;
  stride_ = (bytesPerPixel_ * width + 3) & ~3;
  format_ = DibFormat{};
  format_.header.biSize = sizeof(BITMAPINFOHEADER);
  format_.header.biWidth = width;
  format_.header.biHeight = -height;
  format_.header.biPlanes = 1;
  format_.header.biBitCount = static_cast<WORD>(bits);
  format_.header.biCompression = BI_RGB;
  if (bits <= 8) {
    PALETTEENTRY entries[256] = {};
    int count = 1 << bits;
    GetSystemPaletteEntries(display_.get(), 0, static_cast<UINT>(count), entries);
    for (int i = 0; i < count; ++i) {
      format_.colours[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }
  }
  void* bitsOut = nullptr;
  screenCopy_.reset(
      CreateDIBSection(display_.get(), format_.info(), DIB_RGB_COLORS, &bitsOut, nullptr, 0));
  screenBits_ = static_cast<uint8_t*>(bitsOut);
  format_.header.biHeight = -1;
  lineBuffer_.reset(
      CreateDIBSection(display_.get(), format_.info(), DIB_RGB_COLORS, &bitsOut, nullptr, 0));
  lineBits_ = static_cast<uint8_t*>(bitsOut);
  format_.header.biHeight = -height;
  if (!screenCopy_ || !lineBuffer_ || !screenBits_ || !lineBits_) {
    report(kSiteBuffers);
    deleteScreenResources();
    return false;
  }
  width_ = width;
  height_ = height;
  GdiSetBatchLimit(kDrawingBatchLimit);
  return true;
}

void HostedRegionScanner::deleteScreenResources() {
  GdiFlush();
  deleteCompatPalette();
  memory1_.reset();
  memory2_.reset();
  display_.reset();
  screenCopy_.reset();
  lineBuffer_.reset();
  screenBits_ = nullptr;
  lineBits_ = nullptr;
  paletteCopy_.clear();
  width_ = 0;
  height_ = 0;
}

// ---- One pass ----

bool HostedRegionScanner::constructUpdatedRegion(ReadableRegion* region) {
  if (resourcesStale_) updateScreenResources();
  changed_.setToRect(0, 0, 0, 0);
  XRect bounds;
  if (region && !region->isEmpty() && region->fetchBoundsXRect(&bounds) && screenCopy_) {
    determineScanlineGap(bounds.bottom - bounds.top);
    findStartScanline();
    XRect rect;
    if (region->fetchRectFirst(&rect)) {
      do {
        // Only what lies on the screen copy can be compared.
        XRect clipped(std::max<int>(rect.left, 0), std::max<int>(rect.top, 0),
                      std::min<int>(rect.right, width_), std::min<int>(rect.bottom, height_));
        if (clipped.left < clipped.right && clipped.top < clipped.bottom) {
          findUpdatesInRect(clipped);
        }
      } while (region->fetchRectNext(&rect));
      region->fetchRectEnd();
    }
  }
  bool found = !changed_.isEmpty();
  if (!found) {
    if (currentGap_ < maximumGap_) currentGap_ *= 2;
  } else if (currentGap_ > minimumGap_) {
    currentGap_ /= 2;
  }
  return found;
}

void HostedRegionScanner::determineScanlineGap(int height) {
  scanlineGap_ =
      height >= currentGap_ ? currentGap_ : (height < 2 ? 1 : largestPowerOfTwoAtMost(height));
}

int HostedRegionScanner::startlineCycleOffset(int k, int gap) {
  int offset = 0;
  while (k >= 1) {
    int p = largestPowerOfTwoAtMost(k);
    offset += gap / (2 * p);
    k -= p;
  }
  return offset;
}

void HostedRegionScanner::findStartScanline() {
  cycleCounter_ += 1;
  if (cycleCounter_ >= scanlineGap_) cycleCounter_ = 0;
  startScanline_ = scanlineGap_ - 1 - startlineCycleOffset(cycleCounter_, scanlineGap_);
}

void HostedRegionScanner::findUpdatesInRect(const XRect& rect) {
  int y = startScanline_;
  while (y < rect.top && y < rect.bottom) y += scanlineGap_;
  while (y < rect.bottom) {
    int first = 0, last = 0;
    if (scanLineForChange(y, rect.left, rect.right - 1, rect.left, first, last)) {
      XRect bounds = findChangeBounds(rect, y, first, last);
      changed_.addXRect(bounds.left, bounds.top, bounds.right, bounds.bottom);
      while (bounds.bottom - y > scanlineGap_) y += scanlineGap_;
    }
    y += scanlineGap_;
  }
}

XRect HostedRegionScanner::findChangeBounds(const XRect& rect, int y, int first, int last) {
  int minX = first, maxX = last, top = y, bottom = y;
  if (y > rect.top) {
    int farLine = std::max<int>(rect.top, y - scanlineGap_ + 1);
    int found = doMultipleScans(farLine, y - 1, rect.left, rect.right - 1, minX, maxX);
    if (found >= 0) top = found;
  }
  if (y < rect.bottom - 1) {
    int found = doMultipleScans(rect.bottom - 1, y + 1, rect.left, rect.right - 1, minX, maxX);
    if (found >= 0) bottom = found;
  }
  return XRect(minX, top, maxX + 1, bottom + 1);
}

int HostedRegionScanner::doMultipleScans(int farLine, int start, int left, int right, int& minX,
                                         int& maxX) {
  int step = farLine < start ? -1 : 1;
  int lastChanged = -1;
  for (int line = start; step < 0 ? line >= farLine : line <= farLine; line += step) {
    int first = 0, last = 0;
    if (!scanLineForChange(line, left, right, maxX, first, last)) break;
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    lastChanged = line;
  }
  return lastChanged;
}

bool HostedRegionScanner::scanLineForChange(int y, int x0, int x1, int limit, int& first,
                                            int& last) {
  XRect line(x0, y, x1 + 1, y + 1);
  if (!grabBits(0, 0, line, display_.get(), lineBuffer_.get())) return false;
  GdiFlush();
  const int bpp = bytesPerPixel_;
  const uint8_t* live = lineBits_;
  const uint8_t* copy =
      screenBits_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x0) * bpp;
  const int n = (x1 - x0 + 1) * bpp;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t a, b;
    memcpy(&a, live + i, 4);
    memcpy(&b, copy + i, 4);
    if (a != b) break;
  }
  while (i < n && live[i] == copy[i]) ++i;
  if (i >= n) return false;
  first = x0 + i / bpp;
  int s = std::max(limit, first);
  if (s < x1) {
    // From the end of pixel x1 back to the start of pixel s.
    int lo = (s - x0) * bpp;
    int j = n;
    for (; j - 4 >= lo; j -= 4) {
      uint32_t a, b;
      memcpy(&a, live + j - 4, 4);
      memcpy(&b, copy + j - 4, 4);
      if (a != b) break;
    }
    while (j > lo && live[j - 1] == copy[j - 1]) --j;
    last = j > lo ? x0 + (j - 1) / bpp : s;
  } else {
    last = x1;
  }
  return true;
}

bool HostedRegionScanner::grabBits(int dx, int dy, const XRect& rect, HDC source,
                                   HBITMAP destination) {
  win::ScopedSelectObject selected(memory1_.get(), destination);
  if (!selected.ok()) {
    report(kSiteGrabSelect);
    return false;
  }
  DWORD rop = SRCCOPY;
  if (pHC && pHC->osVersion() >= 0x250 && pHC->isLayeredWindowVisible() &&
      pHC->intersectsLayeredBounds(rect)) {
    rop |= CAPTUREBLT;
  }
  if (!BitBlt(memory1_.get(), dx, dy, rect.right - rect.left, rect.bottom - rect.top, source,
              rect.left, rect.top, rop)) {
    report(kSiteGrabCopy);
  }
  return true;
}

// ---- Grabs for sending ----

bool HostedRegionScanner::grabDIBToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) {
  if (resourcesStale_) updateScreenResources();
  if (!screenCopy_ || !buffer) return false;
  XRect r(std::max<int>(rect.left, 0), std::max<int>(rect.top, 0),
          std::min<int>(rect.right, width_), std::min<int>(rect.bottom, height_));
  if (r.left >= r.right || r.top >= r.bottom || r.left != rect.left || r.top != rect.top ||
      r.right != rect.right || r.bottom != rect.bottom) {
    return false;  // only whole rectangles on the screen are sent
  }
  if (!grabBits(rect.left, rect.top, rect, display_.get(), screenCopy_.get())) return false;
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  win::ScopedBitmap part(CreateCompatibleBitmap(display_.get(), w, h));
  if (!part) {
    report(kSiteSendBitmap);
    return false;
  }
  updateCompatPalette();
  {
    win::ScopedSelectObject copySelected(memory2_.get(), screenCopy_.get());
    win::ScopedSelectObject partSelected(memory1_.get(), part.get());
    if (!copySelected.ok() || !partSelected.ok() ||
        !BitBlt(memory1_.get(), 0, 0, w, h, memory2_.get(), rect.left, rect.top, SRCCOPY)) {
      report(kSiteSendBitmap);
      return false;
    }
  }
  format.header.biWidth = w;
  format.header.biHeight = -h;
  if (GetDIBits(memory1_.get(), part.get(), 0, static_cast<UINT>(h), buffer, format.info(),
                DIB_RGB_COLORS) != h) {
    report(kSiteSendBits);
    return false;
  }
  return true;
}

// ---- Palette (displays of 8 bits or fewer) ----

bool HostedRegionScanner::isSystemPaletteChanged() {
  const int count = 1 << bitsPerPixel_;
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
  if (GetSystemPaletteEntries(display_.get(), 0, static_cast<UINT>(count), entries.data()) == 0) {
    report(kSitePalette);
    return false;
  }
  if (screenPalette_ && entries.size() == paletteCopy_.size() &&
      memcmp(entries.data(), paletteCopy_.data(), entries.size() * sizeof(PALETTEENTRY)) == 0) {
    return false;
  }
  paletteCopy_ = entries;
  std::vector<uint8_t> record(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(record.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(count);
  memcpy(palette->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
  deleteCompatPalette();
  screenPalette_.reset(CreatePalette(palette));
  return true;
}

bool HostedRegionScanner::updateCompatPalette() {
  if (bitsPerPixel_ > 8 || !display_) return false;
  if (!isSystemPaletteChanged() || !screenPalette_) return false;
  HDC contexts[3] = {memory1_.get(), display_.get(), memory2_.get()};
  for (int i = 0; i < 3; ++i) {
    HPALETTE previous = SelectPalette(contexts[i], screenPalette_.get(), TRUE);
    RealizePalette(contexts[i]);
    if (!savedPalettes_[i]) savedPalettes_[i] = previous;
  }
  return true;
}

void HostedRegionScanner::deleteCompatPalette() {
  HDC contexts[3] = {memory1_.get(), display_.get(), memory2_.get()};
  for (int i = 0; i < 3; ++i) {
    if (savedPalettes_[i] && contexts[i]) SelectPalette(contexts[i], savedPalettes_[i], TRUE);
    savedPalettes_[i] = nullptr;
  }
  screenPalette_.reset();
}

bool HostedRegionScanner::detectPaletteChanges(DibFormat& format) {
  if (resourcesStale_) updateScreenResources();
  if (!screenPalette_ || !updateCompatPalette()) return false;
  win::ScopedBitmap pixel(CreateCompatibleBitmap(display_.get(), 1, 1));
  if (!pixel) return false;
  format.header.biWidth = 1;
  format.header.biHeight = -1;
  return GetDIBits(memory1_.get(), pixel.get(), 0, 1, nullptr, format.info(), DIB_RGB_COLORS) != 0;
}
