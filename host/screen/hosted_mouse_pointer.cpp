#include "hosted_mouse_pointer.h"

#include <algorithm>
#include <cstring>

#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hosting_contract.h"
#include "registry_names.h"
#include "registry_settings.h"

namespace {

constexpr char kModuleText[] = "HostedMousePointer";
constexpr int kSiteMemoryContext = 101;
constexpr int kSitePositionMoves = 102;
constexpr int kSiteCaptureQuery = 103;
constexpr int kSiteIconInfo = 104;
constexpr int kSiteBitmapQuery = 105;
constexpr int kSiteMaskRead = 106;
constexpr int kSiteTimerStart = 107;

// Mouse input moves the pointer and often changes its shape for a moment (a press on a button):
// shapes are looked at again only once things settled.
constexpr DWORD kQuietAfterClickMs = 500;
constexpr int kPointerSide = 32;
constexpr int kMaskRowBytes = kPointerSide / 8;
constexpr int kColourRowBytes = kPointerSide * 3;
// The "Timer" setting is outside input: beyond this the period formula's product overflows and
// the period is below a millisecond anyway.
constexpr int kMaxRateFigure = 1000;

bool processingCallback = false;

bool bitAt(const uint8_t* rows, int row, int column) {
  return (rows[row * kMaskRowBytes + column / 8] >> (7 - column % 8)) & 1;
}

}  // namespace

// ---- Cache ----

bool HostedMousePointerCache::isCursorCached(HCURSOR cursor, int* slot) const {
  for (int i = 0; i < filled_; ++i) {
    if (slots_[i] == cursor) {
      *slot = i;
      return true;
    }
  }
  return false;
}

void HostedMousePointerCache::cacheCursor(HCURSOR cursor, int* slot) {
  slots_[next_] = cursor;
  *slot = next_;
  next_ = next_ == kSlotCount - 1 ? 0 : next_ + 1;
  if (filled_ < kSlotCount) ++filled_;
}

void HostedMousePointerCache::clear() {
  std::fill(std::begin(slots_), std::end(slots_), nullptr);
  next_ = 0;
  filled_ = 0;
}

// ---- Tracker ----

HostedMousePointer::HostedMousePointer(HCHIInterface& host, PeriodTimer& timer,
                                       OutboundQueue& queue, ScreenServices& services,
                                       int osVersion)
    : host_(host), queue_(queue), services_(services), osVersion_(osVersion), timer_(timer) {
  COM_ReadRegistryInt32(HMP_REG_SECTION, HMP_REG_TIMER_ENTRY, HMP_DEFAULT_TIMER, &rateFigure_);
  rateFigure_ = std::clamp(rateFigure_, 1, kMaxRateFigure);

  maskInfo_.header = {
      sizeof(BITMAPINFOHEADER), kPointerSide, -kPointerSide, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  colourInfo_.bmiHeader = {
      sizeof(BITMAPINFOHEADER), kPointerSide, -kPointerSide, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  memoryContext_.reset(CreateCompatibleDC(nullptr));
  if (!memoryContext_) reportError(kSiteMemoryContext);

  const int os = osVersion_;
  if (os >= 0x250 || (os >= 0x180 && os < 0x200)) {
    HMODULE user = LoadLibraryA("USER32");
    if (user) {
      getCursorInfo_ = reinterpret_cast<GetCursorInfoFunction>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetCursorInfo")));
      getGUIThreadInfo_ = reinterpret_cast<GetGUIThreadInfoFunction>(
          reinterpret_cast<void*>(GetProcAddress(user, "GetGUIThreadInfo")));
      // USER32 stays loaded in every process with windows: the entry points outlive this.
      FreeLibrary(user);
    }
    extendedQueries_ = getCursorInfo_ && getGUIThreadInfo_;
  }
}

HostedMousePointer::~HostedMousePointer() = default;

int HostedMousePointer::timerPeriod() const {
  const int base = kPointerRateBase;
  return std::max(400000000 / (rateFigure_ * base + 800000), 1000 / rateFigure_);
}

void HostedMousePointer::notifyHostingStarted() {
  if (timer_.isActive()) return;
  if (!timer_.start(host_.getHwnd(), timerPeriod(), HMPTimerCallback, this, false)) {
    reportError(kSiteTimerStart);
  }
}

void HostedMousePointer::notifyHostingStopped() {
  timer_.stop();
  cache_.clear();
  lastCursor_ = nullptr;
  // The next session's viewers know neither the pointer's shape nor where it is.
  lastX_ = lastY_ = -1;
  overSharedArea_ = false;
  checkValid_ = false;
}

void HostedMousePointer::setLastClickTime() {
  lastClickTime_ = GetTickCount();
  checkValid_ = false;
}

void HostedMousePointer::HMPTimerCallback(void* data) {
  if (processingCallback || !data) return;
  processingCallback = true;
  static_cast<HostedMousePointer*>(data)->timerCallback();
  processingCallback = false;
}

void HostedMousePointer::timerCallback() {
  const PointerSample sample = samplePointer();
  sendMouseMoves(sample);
  sendMouseShape(sample);
}

HostedMousePointer::PointerSample HostedMousePointer::samplePointer() {
  PointerSample sample = readPointer();
  sample.viewer = services_.retrieveScreenFacts().screen.toViewer(sample.point);
  return sample;
}

HostedMousePointer::PointerSample HostedMousePointer::readPointer() {
  PointerSample sample;
  if (extendedQueries_) {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    if (getCursorInfo_(&info)) {
      sample.valid = true;
      sample.point = info.ptScreenPos;
      sample.haveCursor = true;
      sample.cursor = (info.flags & CURSOR_SHOWING) ? info.hCursor : nullptr;
      return sample;
    }
  }
  sample.valid = GetCursorPos(&sample.point) != FALSE;
  return sample;
}

void HostedMousePointer::reportError(int site) {
  host_.setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

// ---- Position ----

void HostedMousePointer::sendMouseMoves(const PointerSample& sample) {
  if (!sample.valid) {
    reportError(kSitePositionMoves);
    return;
  }
  const POINT point = sample.viewer;
  if (point.x == lastX_ && point.y == lastY_) return;
  uint8_t* area =
      queue_.fetchVGPSendBuffer(static_cast<int>(kVgpPointerPositionLength), nullptr, false);
  // No buffer: the move is tried again on the next tick.
  if (!area) return;
  queue_.sendVGP(&area, static_cast<int>(buildPointerPosition(area, kVgpPointerPositionLength,
                                                              point.x, point.y)));
  lastX_ = point.x;
  lastY_ = point.y;
}

// ---- Shape ----

bool HostedMousePointer::cursorQueryAllowed() const {
  return GetTickCount() - lastClickTime_ >= kQuietAfterClickMs;
}

HWND HostedMousePointer::checkMouseCapture() {
  HWND foreground = GetForegroundWindow();
  DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  if (extendedQueries_) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!getGUIThreadInfo_(foregroundThread, &info)) {
      DWORD error = GetLastError();
      if (error != ERROR_INVALID_WINDOW_HANDLE && error != ERROR_ACCESS_DENIED) {
        reportError(kSiteCaptureQuery);
      }
      return nullptr;
    }
    return info.hwndCapture;
  }
  if (foregroundThread && foregroundThread != GetCurrentThreadId()) {
    if (!AttachThreadInput(GetCurrentThreadId(), foregroundThread, TRUE)) return nullptr;
    attachedThread_ = foregroundThread;
  }
  return GetCapture();
}

void HostedMousePointer::attachNonCapturedThreadID(HWND underPointer) {
  DWORD thread = underPointer ? GetWindowThreadProcessId(underPointer, nullptr) : 0;
  if (thread == attachedThread_) return;
  detachInput();
  if (thread && thread != GetCurrentThreadId() &&
      AttachThreadInput(GetCurrentThreadId(), thread, TRUE)) {
    attachedThread_ = thread;
  }
}

void HostedMousePointer::detachInput() {
  if (attachedThread_) AttachThreadInput(GetCurrentThreadId(), attachedThread_, FALSE);
  attachedThread_ = 0;
}

HCURSOR HostedMousePointer::fetchCursorHandle() {
  if (extendedQueries_) {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    if (!getCursorInfo_(&info) || !(info.flags & CURSOR_SHOWING)) return nullptr;
    return info.hCursor;
  }
  ShowCursor(TRUE);
  int count = ShowCursor(FALSE);
  return count >= 0 ? GetCursor() : nullptr;
}

bool HostedMousePointer::hasCursorChanged(const PointerSample& sample, ICONINFO* info,
                                          ShapeChange* change) {
  *change = ShapeChange{};
  change->size = static_cast<int>(kVgpPointerShowLength);
  if (!cursorQueryAllowed()) return false;
  if (!sample.valid) {
    overSharedArea_ = false;
    checkValid_ = false;
    return false;
  }
  const POINT point = sample.point;
  if (checkValid_ && sample.haveCursor && sample.cursor == lastCheckedCursor_ &&
      point.x == lastCheckedPoint_.x && point.y == lastCheckedPoint_.y) {
    return false;
  }
  HWND capture = checkMouseCapture();
  HWND underPointer = WindowFromPoint(point);
  if (!capture && !extendedQueries_) attachNonCapturedThreadID(underPointer);
  HCURSOR cursor = sample.haveCursor ? sample.cursor : fetchCursorHandle();
  detachInput();
  checkValid_ = true;
  lastCheckedPoint_ = point;
  lastCheckedCursor_ = cursor;

  if (capture) {
    if (!services_.isWindowTaskTracked(capture)) return false;
  } else {
    if (!services_.isPointInHostedRegion(sample.viewer.x, sample.viewer.y)) {
      lastCursor_ = nullptr;
      if (!overSharedArea_) return false;
      change->leavesSharedArea = true;
      return true;
    }
    overSharedArea_ = true;
    const int os = osVersion_;
    if (os >= 0x200 && os < 0x250 && underPointer) {
      char className[32] = {};
      GetClassNameA(underPointer, className, sizeof(className));
      if (strncmp(className, "ConsoleWindowClass", 18) == 0) return false;
    }
  }

  if (cursor == lastCursor_) return false;
  change->cursor = cursor;
  change->setsCursor = true;
  if (!cursor) {
    change->kind = kKindHidden;
    change->size = static_cast<int>(kVgpPointerHideLength);
    return true;
  }
  if (!GetIconInfo(cursor, info)) {
    // Nothing can be sent for this handle: it counts as looked at.
    lastCursor_ = cursor;
    if (GetLastError() != ERROR_INVALID_CURSOR_HANDLE) reportError(kSiteIconInfo);
    *info = ICONINFO{};
    return false;
  }
  if (isCursorSupported(*info)) findPointerSpec(cursor, change);
  return true;
}

void HostedMousePointer::findPointerSpec(HCURSOR cursor, ShapeChange* change) const {
  if (cache_.isCursorCached(cursor, &change->slot)) {
    change->kind = kKindShow;
    change->size = static_cast<int>(kVgpPointerShowLength);
    return;
  }
  change->slot = cache_.nextSlot();
  change->storesCursor = true;
  change->kind = kKindStore;
  change->size = static_cast<int>(kVgpPointerStoreLength);
}

void HostedMousePointer::claimShape(const ShapeChange& change) {
  if (change.leavesSharedArea) overSharedArea_ = false;
  if (change.setsCursor) lastCursor_ = change.cursor;
  if (change.storesCursor) {
    int slot = 0;
    cache_.cacheCursor(change.cursor, &slot);
  }
}

bool HostedMousePointer::isCursorSupported(const ICONINFO& info) {
  BITMAP mask{};
  if (!info.hbmMask || !GetObjectA(info.hbmMask, sizeof(mask), &mask)) {
    reportError(kSiteBitmapQuery);
    return false;
  }
  if (mask.bmWidth != kPointerSide) return false;
  if (!info.hbmColor) {
    if (mask.bmHeight != 2 * kPointerSide) return false;
  } else {
    BITMAP colour{};
    if (!GetObjectA(info.hbmColor, sizeof(colour), &colour)) {
      reportError(kSiteBitmapQuery);
      return false;
    }
    if (mask.bmHeight != kPointerSide || colour.bmWidth != kPointerSide ||
        colour.bmHeight != kPointerSide) {
      return false;
    }
  }
  shapeWidth_ = shapeHeight_ = kPointerSide;
  return true;
}

bool HostedMousePointer::fetchMask(HBITMAP mask, int rows) {
  maskInfo_.header.biHeight = -rows;
  int read = GetDIBits(memoryContext_.get(), mask, 0, static_cast<UINT>(rows), maskBuffer_,
                       reinterpret_cast<BITMAPINFO*>(&maskInfo_), DIB_RGB_COLORS);
  maskInfo_.header.biHeight = -kPointerSide;
  return read == rows;
}

bool HostedMousePointer::fetchColorMasks(const ICONINFO& info) {
  if (!memoryContext_ || !fetchMask(info.hbmMask, kPointerSide)) return false;
  return GetDIBits(memoryContext_.get(), info.hbmColor, 0, kPointerSide, colourBuffer_,
                   &colourInfo_, DIB_RGB_COLORS) == kPointerSide;
}

bool HostedMousePointer::fetchMonoMasks(const ICONINFO& info) {
  return memoryContext_ && fetchMask(info.hbmMask, 2 * kPointerSide);
}

void HostedMousePointer::assignColorPointerValues(uint8_t* pixels, bool monochrome) const {
  const uint8_t* andRows = maskBuffer_;
  const uint8_t* xorRows = maskBuffer_ + kPointerSide * kMaskRowBytes;  // monochrome only
  for (int row = 0; row < kPointerSide; ++row) {
    for (int column = 0; column < kPointerSide; ++column) {
      uint8_t* out = pixels + (row * kPointerSide + column) * 4;
      const bool andBit = bitAt(andRows, row, column);
      if (monochrome) {
        const bool xorBit = bitAt(xorRows, row, column);
        const RGBQUAD& entry = maskInfo_.colours[xorBit ? 1 : 0];
        out[0] = entry.rgbBlue;
        out[1] = entry.rgbGreen;
        out[2] = entry.rgbRed;
        out[3] = !andBit ? 255 : (xorBit ? 1 : 0);
      } else {
        const uint8_t* in = colourBuffer_ + row * kColourRowBytes + column * 3;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        const bool black = in[0] == 0 && in[1] == 0 && in[2] == 0;
        out[3] = !andBit ? 255 : (black ? 0 : 1);
      }
    }
  }
}

void HostedMousePointer::sendMouseShape(const PointerSample& sample) {
  ICONINFO info{};
  ShapeChange change;
  const bool due = hasCursorChanged(sample, &info, &change);
  // GetIconInfo made copies of the bitmaps; they go in every case.
  win::ScopedBitmap mask(info.hbmMask);
  win::ScopedBitmap colour(info.hbmColor);
  if (!due) return;
  uint8_t* area = queue_.fetchVGPSendBuffer(change.size, nullptr, false);
  const size_t capacity = static_cast<size_t>(change.size);
  size_t length = 0;
  if (area && change.kind == kKindHidden) {
    length = buildPointerHide(area, capacity);
  } else if (area && change.kind == kKindShow) {
    length = buildPointerShow(area, capacity, static_cast<uint8_t>(change.slot));
  } else if (area) {
    const bool monochrome = info.hbmColor == nullptr;
    const bool read = monochrome ? fetchMonoMasks(info) : fetchColorMasks(info);
    if (read) {
      uint8_t pixels[kVgpPointerPixelsLength];
      assignColorPointerValues(pixels, monochrome);
      length = buildPointerStore(area, capacity, static_cast<uint8_t>(change.slot),
                                 static_cast<uint8_t>(info.xHotspot & 0xFF),
                                 static_cast<uint8_t>(info.yHotspot & 0xFF), pixels);
    } else {
      // Unreadable after all: the viewers show their default pointer, and the slot stays free.
      reportError(kSiteMaskRead);
      length = buildPointerShow(area, capacity, kDefaultSlot);
      change.storesCursor = false;
    }
  }
  if (length == 0) {
    // No buffer (or no message): the viewers know nothing new, so the next tick looks again.
    if (area) queue_.sendVGP(&area, 0);
    checkValid_ = false;
    return;
  }
  queue_.sendVGP(&area, static_cast<int>(length));
  claimShape(change);
}
