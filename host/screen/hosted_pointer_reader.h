// What the pointer tracker reads of the platform: the pointer's position and handle, the window
// holding the mouse capture and the one under the pointer, and a cursor's bitmaps. One interface,
// so that the tracker's decisions (pointer_tracker_core.h) run without the platform; the engine
// hands it PlatformPointerReader (hosted_pointer_reads.h). Handles are opaque values of the
// platform's cursor and window handles. Application thread only.
#pragma once

#include <cstdint>

namespace pointer_reads {

using CursorHandle = const void*;  // null: no pointer showing
using WindowHandle = const void*;  // null: none

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The pointer as read once per tick.
struct Reading {
  bool valid = false;  // false: the position could not be read
  Point point;         // on the screen
  // With the extended queries the handle comes with the position (null while hidden).
  bool haveCursor = false;
  CursorHandle cursor = nullptr;
};

enum class ShapeOpen {
  kOpened,         // the shape's bitmaps are held until closeShape
  kInvalidHandle,  // the handle is no cursor (any more): nothing to report
  kFailed,         // any other failure, to be reported
};

struct ShapeHeader {
  bool hasColour = false;  // false: monochrome, AND and XOR masks in one bitmap
  uint32_t hotX = 0;
  uint32_t hotY = 0;
};

struct BitmapSize {
  int width = 0;
  int height = 0;
};

}  // namespace pointer_reads

class HostedPointerReader {
 public:
  using CursorHandle = pointer_reads::CursorHandle;
  using WindowHandle = pointer_reads::WindowHandle;

  virtual ~HostedPointerReader() = default;

  // Whether the platform offers the extended queries: the handle read with the position, and the
  // capture window without attaching to another thread's input.
  virtual bool hasExtendedQueries() const = 0;
  // A millisecond tick count (wraps).
  virtual uint32_t nowMs() = 0;
  // The platform's error code now: read right after a failed call, for its report.
  virtual int lastError() const = 0;

  virtual pointer_reads::Reading readPointer() = 0;
  // The window holding the foreground thread's mouse capture, or null. Without the extended
  // queries this attaches to the foreground thread's input until detachInput. *failed is set for
  // a failure worth reporting.
  virtual WindowHandle checkMouseCapture(bool* failed) = 0;
  virtual WindowHandle windowFromPoint(pointer_reads::Point point) = 0;
  // Without the extended queries: moves the input attachment to the thread of the window under
  // the pointer, whose cursor is then the one read.
  virtual void attachNonCapturedThreadID(WindowHandle underPointer) = 0;
  // The current pointer handle, null while hidden.
  virtual CursorHandle fetchCursorHandle() = 0;
  // Undoes any input attachment.
  virtual void detachInput() = 0;
  virtual bool isConsoleWindow(WindowHandle window) = 0;

  // Opens the cursor's shape; on kOpened it stays open until closeShape.
  virtual pointer_reads::ShapeOpen openShape(CursorHandle cursor,
                                             pointer_reads::ShapeHeader* header) = 0;
  // Sizes of the open shape's mask and colour bitmaps; false when the query failed.
  virtual bool readMaskSize(pointer_reads::BitmapSize* size) = 0;
  virtual bool readColourSize(pointer_reads::BitmapSize* size) = 0;
  // The open (supported) shape's 32 x 32 pixels as the viewers take them, 4 bytes each
  // (pointer_shape::toViewerPixels); false when the bitmaps could not be read.
  virtual bool readShapePixels(uint8_t* pixels) = 0;
  // Releases the open shape's bitmaps; nothing when none is open.
  virtual void closeShape() = 0;
};
