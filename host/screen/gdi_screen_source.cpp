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
// Lines read at once while a change is followed: the first block of a run is small (most changes
// end within a few lines), later ones grow up to the block buffer's height. Under Wine a block of
// 32 full-width lines costs about as much as five single lines.
constexpr int kFirstRunBlock = 8;
constexpr int kLineBlockRows = 32;
// Grabs for sending read the display in strips: Wine reads a strip of up to a few hundred
// kilobytes an order of magnitude faster per byte than a whole screen in one call.
constexpr int kGrabStripRows = 32;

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
  if (!lineBits_ || !copySelected_ || y < 0 || y >= height_ || x0 < 0 || x1 >= width_ || x0 > x1) {
    return nullptr;
  }
  const auto lineAt = [&](int row) {
    return lineBits_ + static_cast<size_t>(row) * stride_ +
           static_cast<size_t>(x0 - blockLeft_) * bytesPerPixel_;
  };
  if (blockRows_ > 0 && y >= blockTop_ && y < blockTop_ + blockRows_ && x0 >= blockLeft_ &&
      x1 <= blockRight_) {
    return lineAt(y - blockTop_);
  }
  int top = y;
  int rows = 1;
  const bool inRun = runFrom_ >= 0 && y >= std::min(runFrom_, runTo_) &&
                     y <= std::max(runFrom_, runTo_);
  if (inRun) {
    const int wanted = std::min(kLineBlockRows, kFirstRunBlock << std::min(runBlocks_, 8));
    ++runBlocks_;
    if (runTo_ >= runFrom_) {
      rows = std::min(wanted, runTo_ - y + 1);
    } else {
      rows = std::min(wanted, y - runTo_ + 1);
      top = y - rows + 1;
    }
  }
  top = std::max(top, 0);
  rows = std::max(1, std::min(rows, height_ - top));
  copyFromDisplay(lineDC_.get(), 0, 0, XRect(x0, top, x1 + 1, top + rows));
  GdiFlush();
  blockTop_ = top;
  blockRows_ = rows;
  blockLeft_ = x0;
  blockRight_ = x1;
  return lineAt(y - top);
}

void GdiScreenSource::beginScan() {
  blockRows_ = 0;
  freshRows_ = XRect();
  runFrom_ = runTo_ = -1;
}

void GdiScreenSource::beginTick() {
  beginScan();
  grabArea_ = XRect();
  freshRows_ = XRect();
}

void GdiScreenSource::expectGrabs(const XRect& rect) {
  grabArea_ = rect;
}

void GdiScreenSource::expectLines(int from, int to) {
  runFrom_ = from < 0 || to < 0 ? -1 : from;
  runTo_ = runFrom_ < 0 ? -1 : to;
  runBlocks_ = 0;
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
    copyDC_.reset(CreateCompatibleDC(display_.get()));
    lineDC_.reset(CreateCompatibleDC(display_.get()));
  }
  if (!display_ || !memory1_ || !copyDC_ || !lineDC_) {
    report(kSiteContexts);
    deleteScreenResources();
    return false;
  }
  bitsPerPixel_ = bits;
  bytesPerPixel_ = (bits + 7) / 8;
  stride_ = (bytesPerPixel_ * width + 3) & ~3;
  format_ = DibFormat::topDown(width, height, bits);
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
  format_.header.biHeight = -kLineBlockRows;
  lineBlock_.reset(
      CreateDIBSection(display_.get(), format_.info(), DIB_RGB_COLORS, &bitsOut, nullptr, 0));
  lineBits_ = static_cast<uint8_t*>(bitsOut);
  format_.header.biHeight = -height;
  if (!screenCopy_ || !lineBlock_ || !screenBits_ || !lineBits_) {
    report(kSiteBuffers);
    deleteScreenResources();
    return false;
  }
  copySelected_.emplace(copyDC_.get(), screenCopy_.get());
  lineSelected_.emplace(lineDC_.get(), lineBlock_.get());
  if (!copySelected_->ok() || !lineSelected_->ok()) {
    report(kSiteGrabSelect);
    deleteScreenResources();
    return false;
  }
  blockRows_ = 0;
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
  copySelected_.reset();
  lineSelected_.reset();
  memory1_.reset();
  copyDC_.reset();
  lineDC_.reset();
  display_.reset();
  screenCopy_.reset();
  lineBlock_.reset();
  blockRows_ = 0;
  grabArea_ = XRect();
  freshRows_ = XRect();
  screenBits_ = nullptr;
  lineBits_ = nullptr;
  paletteCopy_.clear();
  width_ = 0;
  height_ = 0;
}

void GdiScreenSource::copyFromDisplay(HDC destination, int dx, int dy, const XRect& rect) {
  DWORD rop = SRCCOPY;
  RECT overlap;
  if (facts_.osVersion >= 0x250 && facts_.layeredWindowVisible &&
      IntersectRect(&overlap, &rect, &facts_.layeredBounds)) {
    rop |= CAPTUREBLT;
  }
  // On the display, rect lies at the virtual screen's top-left.
  if (!BitBlt(destination, dx, dy, rect.right - rect.left, rect.bottom - rect.top, display_.get(),
              rect.left + displayOrigin_.x, rect.top + displayOrigin_.y, rop)) {
    report(kSiteGrabCopy);
  }
}

// ---- Grabs for sending ----

bool GdiScreenSource::grabToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) {
  if (!screenCopy_ || !copySelected_ || !buffer) return false;
  XRect r(std::max<int>(rect.left, 0), std::max<int>(rect.top, 0),
          std::min<int>(rect.right, width_), std::min<int>(rect.bottom, height_));
  if (r.left >= r.right || r.top >= r.bottom || r.left != rect.left || r.top != rect.top ||
      r.right != rect.right || r.bottom != rect.bottom) {
    return false;  // only whole rectangles on the screen are sent
  }
  // Only the part that continues where the last one ended is served from the refreshed rows:
  // anything else (the same rows again, rows above) is grabbed anew.
  const bool fresh = rect.left == freshRows_.left && rect.right == freshRows_.right &&
                     rect.top == nextPartTop_ && rect.top >= freshRows_.top &&
                     rect.bottom <= freshRows_.bottom;
  nextPartTop_ = rect.bottom;
  if (!fresh) {
    // Parts of an announced rectangle come one message's worth of rows at a time: the rows
    // below the part, up to a strip's height, are refreshed with it.
    int bottom = rect.bottom;
    if (rect.left == grabArea_.left && rect.right == grabArea_.right &&
        rect.top >= grabArea_.top && rect.bottom <= grabArea_.bottom) {
      bottom = std::max<int>(bottom, std::min<int>({rect.top + kGrabStripRows, grabArea_.bottom, height_}));
    }
    for (int top = rect.top; top < bottom; top += kGrabStripRows) {
      const XRect strip(rect.left, top, rect.right, std::min(top + kGrabStripRows, bottom));
      copyFromDisplay(copyDC_.get(), strip.left, strip.top, strip);
    }
    GdiFlush();
    freshRows_ = XRect(rect.left, rect.top, rect.right, bottom);
    // Lines read before now are older than the copy.
    blockRows_ = 0;
  }
  return convertToFormat(rect, format, buffer);
}

// Writes rect of the copy into buffer in format's depth, rows top-down padded to 4 bytes.
bool GdiScreenSource::convertToFormat(const XRect& rect, DibFormat& format, uint8_t* buffer) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  format.header.biWidth = w;
  format.header.biHeight = -h;
  const int outBits = format.header.biBitCount;
  if (format.header.biCompression == BI_RGB && bitsPerPixel_ == 32 && outBits == 24) {
    // What GetDIBits gives for 32-bit RGB pixels: blue, green, red; the fourth byte dropped.
    const size_t outStride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = screenBits_ + static_cast<size_t>(rect.top + y) * stride_ +
                          static_cast<size_t>(rect.left) * 4;
      uint8_t* out = buffer + static_cast<size_t>(y) * outStride;
      for (int x = 0; x < w; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    }
    return true;
  }
  win::ScopedBitmap part(CreateCompatibleBitmap(display_.get(), w, h));
  if (!part) {
    report(kSiteSendBitmap);
    return false;
  }
  updateCompatPalette();
  {
    win::ScopedSelectObject partSelected(memory1_.get(), part.get());
    if (!partSelected.ok() ||
        !BitBlt(memory1_.get(), 0, 0, w, h, copyDC_.get(), rect.left, rect.top, SRCCOPY)) {
      report(kSiteSendBitmap);
      return false;
    }
  }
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
  HDC contexts[4] = {memory1_.get(), display_.get(), copyDC_.get(), lineDC_.get()};
  for (int i = 0; i < 4; ++i) {
    HPALETTE previous = SelectPalette(contexts[i], screenPalette_.get(), TRUE);
    RealizePalette(contexts[i]);
    if (!savedPalettes_[i]) savedPalettes_[i] = previous;
  }
  return true;
}

void GdiScreenSource::deleteCompatPalette() {
  HDC contexts[4] = {memory1_.get(), display_.get(), copyDC_.get(), lineDC_.get()};
  for (int i = 0; i < 4; ++i) {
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
