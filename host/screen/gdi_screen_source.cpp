#include "gdi_screen_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "hosting_contract.h"

namespace {

// Failures are reported as the scanner's, whose work this is.
constexpr char kModuleText[] = "HostedRegionScanner";
// Error-report sites.
constexpr int kSiteContexts = 1;
constexpr int kSiteBuffers = 2;
constexpr int kSiteGrabSelect = 3;
constexpr int kSiteGrabCopy = 4;
constexpr int kSiteSendBitmap = 5;
constexpr int kSiteSendBits = 6;
constexpr int kSitePalette = 7;
constexpr int kDrawingBatchLimit = 5;  // grabs must not lag behind drawing

}  // namespace

GdiScreenSource::GdiScreenSource(HCHIInterface* errors) : errors_(errors) {}

GdiScreenSource::~GdiScreenSource() {
  deleteScreenResources();
}

void GdiScreenSource::report(int site) {
  if (errors_) errors_->setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

CopyView GdiScreenSource::copy() const {
  if (!screenCopy_) return CopyView{};
  return CopyView{screenBits_, stride_, width_, height_, bytesPerPixel_};
}

const uint8_t* GdiScreenSource::readLine(int y, int x0, int x1) {
  XRect line(x0, y, x1 + 1, y + 1);
  if (!grabBits(0, 0, line, display_.get(), lineBuffer_.get())) return nullptr;
  GdiFlush();
  return lineBits_;
}

// ---- Resources ----

bool GdiScreenSource::update() {
  const int width = facts_.width, height = facts_.height, bits = facts_.bitsPerPixel;
  if (width <= 0 || height <= 0 || bits <= 0) return true;
  if (width == width_ && height == height_ && bits == bitsPerPixel_ && screenCopy_) {
    readDisplayOrigin();  // the monitors may have moved
    return true;
  }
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
  readDisplayOrigin();
  GdiSetBatchLimit(kDrawingBatchLimit);
  return true;
}

// The display context covers the whole virtual screen; where its top-left lies in the context's
// coordinates differs: the primary monitor's top-left is (0, 0) on Windows, while under Wine the
// virtual screen's own top-left is.
void GdiScreenSource::readDisplayOrigin() {
  RECT visible{};
  if (display_ && GetClipBox(display_.get(), &visible) > NULLREGION) {
    displayOrigin_ = {visible.left, visible.top};
  } else {
    displayOrigin_ = {facts_.screen.x, facts_.screen.y};
  }
}

void GdiScreenSource::deleteScreenResources() {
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

bool GdiScreenSource::grabBits(int dx, int dy, const XRect& rect, HDC source, HBITMAP destination) {
  win::ScopedSelectObject selected(memory1_.get(), destination);
  if (!selected.ok()) {
    report(kSiteGrabSelect);
    return false;
  }
  DWORD rop = SRCCOPY;
  RECT overlap;
  if (facts_.osVersion >= 0x250 && facts_.layeredWindowVisible &&
      IntersectRect(&overlap, &rect, &facts_.layeredBounds)) {
    rop |= CAPTUREBLT;
  }
  // rect is in viewer coordinates: on the display it lies at the virtual screen's top-left.
  const POINT from = source == display_.get()
                         ? POINT{rect.left + displayOrigin_.x, rect.top + displayOrigin_.y}
                         : POINT{rect.left, rect.top};
  if (!BitBlt(memory1_.get(), dx, dy, rect.right - rect.left, rect.bottom - rect.top, source,
              from.x, from.y, rop)) {
    report(kSiteGrabCopy);
  }
  return true;
}

// ---- Grabs for sending ----

bool GdiScreenSource::grabToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) {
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

bool GdiScreenSource::isSystemPaletteChanged() {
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

bool GdiScreenSource::updateCompatPalette() {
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

void GdiScreenSource::deleteCompatPalette() {
  HDC contexts[3] = {memory1_.get(), display_.get(), memory2_.get()};
  for (int i = 0; i < 3; ++i) {
    if (savedPalettes_[i] && contexts[i]) SelectPalette(contexts[i], savedPalettes_[i], TRUE);
    savedPalettes_[i] = nullptr;
  }
  screenPalette_.reset();
}

bool GdiScreenSource::detectPaletteChanges(DibFormat& format) {
  if (!screenPalette_ || !updateCompatPalette()) return false;
  win::ScopedBitmap pixel(CreateCompatibleBitmap(display_.get(), 1, 1));
  if (!pixel) return false;
  format.header.biWidth = 1;
  format.header.biHeight = -1;
  return GetDIBits(memory1_.get(), pixel.get(), 0, 1, nullptr, format.info(), DIB_RGB_COLORS) != 0;
}
