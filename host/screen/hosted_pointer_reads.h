// The pointer tracker's reads of the platform: the pointer's position and handle
// (GetCursorInfo, or GetCursorPos with ShowCursor and GetCursor), the window holding the mouse
// capture (GetGUIThreadInfo, or attaching to the foreground thread's input for GetCapture), the
// window under the pointer, and a cursor's bitmaps (GetIconInfo, GetObjectA, GetDIBits).
// Application thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "hosted_pointer_reader.h"
#include "win/handles.h"

// The platform's handles as the tracker carries them, and back.
inline HCURSOR toCursor(pointer_reads::CursorHandle cursor) {
  return static_cast<HCURSOR>(const_cast<void*>(cursor));
}
inline HWND toWindow(pointer_reads::WindowHandle window) {
  return static_cast<HWND>(const_cast<void*>(window));
}

class PlatformPointerReader final : public HostedPointerReader {
 public:
  // osVersion: the engine's platform code, which decides on the extended queries.
  explicit PlatformPointerReader(int osVersion);
  PlatformPointerReader(const PlatformPointerReader&) = delete;
  PlatformPointerReader& operator=(const PlatformPointerReader&) = delete;

  // False when the drawing context for reading bitmaps could not be made.
  bool hasMemoryContext() const { return static_cast<bool>(memoryContext_); }

  bool hasExtendedQueries() const override { return extendedQueries_; }
  uint32_t nowMs() override { return GetTickCount(); }
  int lastError() const override { return static_cast<int>(GetLastError()); }
  pointer_reads::Reading readPointer() override;
  WindowHandle checkMouseCapture(bool* failed) override;
  WindowHandle windowFromPoint(pointer_reads::Point point) override;
  void attachNonCapturedThreadID(WindowHandle underPointer) override;
  CursorHandle fetchCursorHandle() override;
  void detachInput() override;
  bool isConsoleWindow(WindowHandle window) override;
  pointer_reads::ShapeOpen openShape(CursorHandle cursor,
                                     pointer_reads::ShapeHeader* header) override;
  bool readMaskSize(pointer_reads::BitmapSize* size) override;
  bool readColourSize(pointer_reads::BitmapSize* size) override;
  bool readShapePixels(uint8_t* pixels) override;
  void closeShape() override;

 private:
  bool fetchMask(int rows);
  bool fetchColorMasks();
  bool fetchMonoMasks();

  using GetCursorInfoFunction = BOOL(WINAPI*)(PCURSORINFO);
  using GetGUIThreadInfoFunction = BOOL(WINAPI*)(DWORD, PGUITHREADINFO);
  GetCursorInfoFunction getCursorInfo_ = nullptr;
  GetGUIThreadInfoFunction getGUIThreadInfo_ = nullptr;
  bool extendedQueries_ = false;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } maskInfo_{};
  BITMAPINFO colourInfo_{};
  uint8_t colourBuffer_[32 * 32 * 3] = {};
  uint8_t maskBuffer_[256] = {};  // room for two 32 x 32 one-bit masks
  win::ScopedCreatedDC memoryContext_;
  // The open shape's bitmaps (GetIconInfo's copies).
  win::ScopedBitmap shapeMask_;
  win::ScopedBitmap shapeColour_;
  // The thread whose input this thread is attached to while one check runs (fallback path).
  DWORD attachedThread_ = 0;
};
