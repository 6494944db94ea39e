// The tracker's reads of the platform: the pointer's position and handle, the window holding the
// mouse capture (attaching to its thread's input where the extended queries are missing), and
// the bitmaps of a cursor's shape.
#include "hosted_mouse_pointer.h"

namespace {

constexpr int kSiteCaptureQuery = 103;
constexpr int kSiteBitmapQuery = 105;
constexpr int kPointerSide = pointer_shape::kSide;

}  // namespace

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

bool HostedMousePointer::isCursorSupported(const ICONINFO& info) {
  BITMAP mask{};
  if (!info.hbmMask || !GetObjectA(info.hbmMask, sizeof(mask), &mask)) {
    reportError(kSiteBitmapQuery);
    return false;
  }
  if (mask.bmWidth != kPointerSide) return false;
  BITMAP colour{};
  if (info.hbmColor && !GetObjectA(info.hbmColor, sizeof(colour), &colour)) {
    reportError(kSiteBitmapQuery);
    return false;
  }
  return pointer_shape::isSupported(mask.bmWidth, mask.bmHeight, info.hbmColor != nullptr,
                                    colour.bmWidth, colour.bmHeight);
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
