#include "hosted_pointer_reads.h"

#include <cstring>

#include "pointer_shape_rules.h"

namespace {

constexpr int kPointerSide = pointer_shape::kSide;

}  // namespace

PlatformPointerReader::PlatformPointerReader(int osVersion) {
  maskInfo_.header = {
      sizeof(BITMAPINFOHEADER), kPointerSide, -kPointerSide, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  colourInfo_.bmiHeader = {
      sizeof(BITMAPINFOHEADER), kPointerSide, -kPointerSide, 1, 24, BI_RGB, 0, 0, 0, 0, 0};

  const int os = osVersion;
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
  // Last: a failure is reported with the platform's error code right after this.
  memoryContext_.reset(CreateCompatibleDC(nullptr));
}

// ---- Position, capture, handle ----

pointer_reads::Reading PlatformPointerReader::readPointer() {
  pointer_reads::Reading reading;
  if (extendedQueries_) {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    if (getCursorInfo_(&info)) {
      reading.valid = true;
      reading.point = {info.ptScreenPos.x, info.ptScreenPos.y};
      reading.haveCursor = true;
      reading.cursor = (info.flags & CURSOR_SHOWING) ? info.hCursor : nullptr;
      return reading;
    }
  }
  POINT point{};
  reading.valid = GetCursorPos(&point) != FALSE;
  reading.point = {point.x, point.y};
  return reading;
}

HostedPointerReader::WindowHandle PlatformPointerReader::checkMouseCapture(bool* failed) {
  HWND foreground = GetForegroundWindow();
  DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  if (extendedQueries_) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!getGUIThreadInfo_(foregroundThread, &info)) {
      DWORD error = GetLastError();
      *failed = error != ERROR_INVALID_WINDOW_HANDLE && error != ERROR_ACCESS_DENIED;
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

HostedPointerReader::WindowHandle PlatformPointerReader::windowFromPoint(
    pointer_reads::Point point) {
  return WindowFromPoint(POINT{point.x, point.y});
}

void PlatformPointerReader::attachNonCapturedThreadID(WindowHandle underPointer) {
  HWND window = toWindow(underPointer);
  DWORD thread = window ? GetWindowThreadProcessId(window, nullptr) : 0;
  if (thread == attachedThread_) return;
  detachInput();
  if (thread && thread != GetCurrentThreadId() &&
      AttachThreadInput(GetCurrentThreadId(), thread, TRUE)) {
    attachedThread_ = thread;
  }
}

void PlatformPointerReader::detachInput() {
  if (attachedThread_) AttachThreadInput(GetCurrentThreadId(), attachedThread_, FALSE);
  attachedThread_ = 0;
}

HostedPointerReader::CursorHandle PlatformPointerReader::fetchCursorHandle() {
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

bool PlatformPointerReader::isConsoleWindow(WindowHandle window) {
  char className[32] = {};
  GetClassNameA(toWindow(window), className, sizeof(className));
  return strncmp(className, "ConsoleWindowClass", 18) == 0;
}

// ---- Shape ----

pointer_reads::ShapeOpen PlatformPointerReader::openShape(CursorHandle cursor,
                                                          pointer_reads::ShapeHeader* header) {
  closeShape();
  ICONINFO info{};
  if (!GetIconInfo(toCursor(cursor), &info)) {
    return GetLastError() == ERROR_INVALID_CURSOR_HANDLE ? pointer_reads::ShapeOpen::kInvalidHandle
                                                         : pointer_reads::ShapeOpen::kFailed;
  }
  shapeMask_.reset(info.hbmMask);
  shapeColour_.reset(info.hbmColor);
  header->hasColour = info.hbmColor != nullptr;
  header->hotX = info.xHotspot;
  header->hotY = info.yHotspot;
  return pointer_reads::ShapeOpen::kOpened;
}

void PlatformPointerReader::closeShape() {
  shapeMask_.reset();
  shapeColour_.reset();
}

bool PlatformPointerReader::readMaskSize(pointer_reads::BitmapSize* size) {
  BITMAP mask{};
  if (!shapeMask_ || !GetObjectA(shapeMask_.get(), sizeof(mask), &mask)) return false;
  *size = {mask.bmWidth, mask.bmHeight};
  return true;
}

bool PlatformPointerReader::readColourSize(pointer_reads::BitmapSize* size) {
  BITMAP colour{};
  if (!shapeColour_ || !GetObjectA(shapeColour_.get(), sizeof(colour), &colour)) return false;
  *size = {colour.bmWidth, colour.bmHeight};
  return true;
}

bool PlatformPointerReader::fetchMask(int rows) {
  maskInfo_.header.biHeight = -rows;
  int read = GetDIBits(memoryContext_.get(), shapeMask_.get(), 0, static_cast<UINT>(rows),
                       maskBuffer_, reinterpret_cast<BITMAPINFO*>(&maskInfo_), DIB_RGB_COLORS);
  maskInfo_.header.biHeight = -kPointerSide;
  return read == rows;
}

bool PlatformPointerReader::fetchColorMasks() {
  if (!memoryContext_ || !fetchMask(kPointerSide)) return false;
  return GetDIBits(memoryContext_.get(), shapeColour_.get(), 0, kPointerSide, colourBuffer_,
                   &colourInfo_, DIB_RGB_COLORS) == kPointerSide;
}

bool PlatformPointerReader::fetchMonoMasks() {
  return memoryContext_ && fetchMask(2 * kPointerSide);
}

bool PlatformPointerReader::readShapePixels(uint8_t* pixels) {
  const bool monochrome = !shapeColour_;
  if (!shapeMask_ || !(monochrome ? fetchMonoMasks() : fetchColorMasks())) return false;
  const uint8_t maskColours[2][3] = {
      {maskInfo_.colours[0].rgbBlue, maskInfo_.colours[0].rgbGreen, maskInfo_.colours[0].rgbRed},
      {maskInfo_.colours[1].rgbBlue, maskInfo_.colours[1].rgbGreen, maskInfo_.colours[1].rgbRed}};
  pointer_shape::toViewerPixels(maskBuffer_, colourBuffer_, maskColours, monochrome, pixels);
  return true;
}
