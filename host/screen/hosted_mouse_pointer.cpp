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
constexpr int kSiteIconInfo = 104;
constexpr int kSiteMaskRead = 106;
constexpr int kSiteTimerStart = 107;

// Mouse input moves the pointer and often changes its shape for a moment (a press on a button):
// shapes are looked at again only once things settled.
constexpr DWORD kQuietAfterClickMs = 500;
constexpr int kPointerSide = pointer_shape::kSide;
bool processingCallback = false;

}  // namespace

// ---- Tracker ----

HostedMousePointer::HostedMousePointer(HCHIInterface& host, PeriodTimer& timer,
                                       OutboundQueue& queue, ScreenServices& services,
                                       int osVersion)
    : host_(host), queue_(queue), services_(services), osVersion_(osVersion), timer_(timer) {
  COM_ReadRegistryInt32(HMP_REG_SECTION, HMP_REG_TIMER_ENTRY, HMP_DEFAULT_TIMER, &rateFigure_);
  rateFigure_ = std::clamp(rateFigure_, 1, pointer_shape::kMaxRateFigure);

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
  return pointer_shape::timerPeriod(rateFigure_, kPointerRateBase);
}

void HostedMousePointer::notifyHostingStarted() {
  if (timer_.isActive()) return;
  if (!timer_.start(host_.getHwnd(), timerPeriod(), HMPTimerCallback, this, false)) {
    reportError(kSiteTimerStart);
  }
}

void HostedMousePointer::notifyHostingStopped() {
  timer_.stop();
  shape_.reset();
  // The next session's viewers know neither the pointer's shape nor where it is.
  lastX_ = lastY_ = -1;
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

bool HostedMousePointer::hasCursorChanged(const PointerSample& sample, ICONINFO* info,
                                          ShapeChange* change) {
  *change = ShapeChange{};
  if (!cursorQueryAllowed()) return false;
  if (!sample.valid) {
    shape_.lostPointer();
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
      return shape_.leaveSharedArea(change);
    }
    shape_.enterSharedArea();
    const int os = osVersion_;
    if (os >= 0x200 && os < 0x250 && underPointer) {
      char className[32] = {};
      GetClassNameA(underPointer, className, sizeof(className));
      if (strncmp(className, "ConsoleWindowClass", 18) == 0) return false;
    }
  }

  if (!shape_.cursorChange(cursor, change)) return false;
  if (!cursor) return true;
  if (!GetIconInfo(cursor, info)) {
    // Nothing can be sent for this handle: it counts as looked at.
    shape_.lookedAt(cursor);
    if (GetLastError() != ERROR_INVALID_CURSOR_HANDLE) reportError(kSiteIconInfo);
    *info = ICONINFO{};
    return false;
  }
  if (isCursorSupported(*info)) shape_.chooseSlot(change);
  return true;
}

void HostedMousePointer::sendMouseShape(const PointerSample& sample) {
  ICONINFO info{};
  ShapeChange change;
  const bool due = hasCursorChanged(sample, &info, &change);
  // GetIconInfo made copies of the bitmaps; they go in every case.
  win::ScopedBitmap mask(info.hbmMask);
  win::ScopedBitmap colour(info.hbmColor);
  if (!due) return;
  const size_t capacity = change.kind == kKindHidden  ? kVgpPointerHideLength
                          : change.kind == kKindStore ? kVgpPointerStoreLength
                                                      : kVgpPointerShowLength;
  uint8_t* area = queue_.fetchVGPSendBuffer(static_cast<int>(capacity), nullptr, false);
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
      const uint8_t maskColours[2][3] = {
          {maskInfo_.colours[0].rgbBlue, maskInfo_.colours[0].rgbGreen,
           maskInfo_.colours[0].rgbRed},
          {maskInfo_.colours[1].rgbBlue, maskInfo_.colours[1].rgbGreen,
           maskInfo_.colours[1].rgbRed}};
      pointer_shape::toViewerPixels(maskBuffer_, colourBuffer_, maskColours, monochrome, pixels);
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
  shape_.claim(change);
}
