/*
 * Turns each timer tick into at most one position message and one shape message for the viewers.
 * One reading of the pointer feeds both. The position goes out when it differs from the last one
 * sent; the shape passes through a chain of checks that ends in hide, show a known slot, or store
 * a new one. What the viewers know is updated only after a message is queued, so a tick without a
 * buffer is repeated by the next.
 */
#include "pointer_tracker_core.h"

#include "../vgp/vgp_messages.h"

using pointer_reads::Point;
using pointer_reads::ShapeHeader;

PointerTrackerCore::PointerTrackerCore(HostedPointerReader& reader,
                                       PointerTrackerServices& services, int osVersion)
    : reader_(reader), services_(services), osVersion_(osVersion) {}

void PointerTrackerCore::timerCallback() {
  Sample sample;
  sample.reading = reader_.readPointer();
  // Converted even for a failed reading; both senders test its valid flag before they use the
  // point.
  sample.viewer = services_.toViewer(sample.reading.point);
  sendMouseMoves(sample);
  sendMouseShape(sample);
}

void PointerTrackerCore::notifyHostingStopped() {
  shape_.reset();
  // Forgets the sent position, so a pointer that has not moved is still announced to the next
  // session.
  lastX_ = lastY_ = -1;
  checkValid_ = false;
}

void PointerTrackerCore::setLastClickTime() {
  lastClickTime_ = reader_.nowMs();
  checkValid_ = false;
}

void PointerTrackerCore::report(int site) {
  services_.reportError(reader_.lastError(), site);
}

// ---- Position ----

void PointerTrackerCore::sendMouseMoves(const Sample& sample) {
  if (!sample.reading.valid) {
    report(kSitePositionMoves);
    return;
  }
  const Point point = sample.viewer;
  if (point.x == lastX_ && point.y == lastY_) return;
  uint8_t* area = services_.fetchSendBuffer(static_cast<int>(kVgpPointerPositionLength));
  // No buffer: the move is tried again on the next tick.
  if (!area) return;
  services_.sendVGP(&area, static_cast<int>(buildPointerPosition(area, kVgpPointerPositionLength,
                                                                 point.x, point.y)));
  lastX_ = point.x;
  lastY_ = point.y;
}

// ---- Shape ----

bool PointerTrackerCore::cursorQueryAllowed() {
  // A click at 1000 ms holds shape checks back until 1500 ms; position messages go on meanwhile.
  return reader_.nowMs() - lastClickTime_ >= kQuietAfterClickMs;
}

// Returns true when a shape message is due, with its details in change. It may leave the cursor's
// shape open for buildShape to read, so the caller has to close it whatever the result.
bool PointerTrackerCore::hasCursorChanged(const Sample& sample, ShapeHeader* header,
                                          ShapeChange* change) {
  *change = ShapeChange{};
  if (!cursorQueryAllowed()) return false;
  const pointer_reads::Reading& reading = sample.reading;
  if (!reading.valid) {
    shape_.lostPointer();
    checkValid_ = false;
    return false;
  }
  const Point point = reading.point;
  // A reading without a cursor handle never takes this shortcut, as there is nothing to compare
  // until the handle is fetched below.
  if (checkValid_ && reading.haveCursor && reading.cursor == lastCheckedCursor_ &&
      point == lastCheckedPoint_) {
    return false;
  }
  bool captureFailed = false;
  const HostedPointerReader::WindowHandle capture = reader_.checkMouseCapture(&captureFailed);
  if (captureFailed) report(kSiteCaptureQuery);
  const HostedPointerReader::WindowHandle underPointer = reader_.windowFromPoint(point);
  // The attachment has to be in place before fetchCursorHandle and is dropped right after it.
  if (!capture && !reader_.hasExtendedQueries()) reader_.attachNonCapturedThreadID(underPointer);
  const CursorHandle cursor = reading.haveCursor ? reading.cursor : reader_.fetchCursorHandle();
  reader_.detachInput();
  // Recorded before the outcome is known, so a check that ends in "nothing to send" is not
  // repeated either. sendMouseShape clears it when the message could not go out.
  checkValid_ = true;
  lastCheckedPoint_ = point;
  lastCheckedCursor_ = cursor;

  // While a window holds the capture, its task decides alone: the pointer may be outside the
  // shared area, and whether it counts as over the area stays as it was.
  if (capture) {
    if (!services_.isWindowTaskTracked(capture)) return false;
  } else {
    if (!services_.isPointInHostedRegion(sample.viewer.x, sample.viewer.y)) {
      return shape_.leaveSharedArea(change);
    }
    shape_.enterSharedArea();
    const int os = osVersion_;
    // The area is already marked as entered here, so moving from a console window out of it still
    // brings back the default pointer.
    if (os >= 0x200 && os < 0x250 && underPointer && reader_.isConsoleWindow(underPointer)) {
      return false;
    }
  }

  if (!shape_.cursorChange(cursor, change)) return false;
  // A null cursor has no shape to open, and cursorChange has already set the hidden kind.
  if (!cursor) return true;
  switch (reader_.openShape(cursor, header)) {
    case pointer_reads::ShapeOpen::kOpened:
      shapeOpen_ = true;
      break;
    case pointer_reads::ShapeOpen::kInvalidHandle:
      // Nothing can be sent for this handle: it counts as looked at.
      shape_.lookedAt(cursor);
      return false;
    case pointer_reads::ShapeOpen::kFailed:
      // Counting it as looked at keeps the same failing handle from being opened and reported on
      // every full check.
      shape_.lookedAt(cursor);
      report(kSiteIconInfo);
      return false;
  }
  // An unsupported shape keeps the change's initial values, show and the default slot, so the
  // viewers fall back to their own pointer.
  if (isCursorSupported(*header)) shape_.chooseSlot(change);
  return true;
}

bool PointerTrackerCore::isCursorSupported(const ShapeHeader& header) {
  pointer_reads::BitmapSize mask;
  if (!reader_.readMaskSize(&mask)) {
    report(kSiteBitmapQuery);
    return false;
  }
  // A wrong width settles it without querying the colour bitmap; the height depends on the kind of
  // cursor and is judged by isSupported.
  if (mask.width != pointer_shape::kSide) return false;
  pointer_reads::BitmapSize colour;
  if (header.hasColour && !reader_.readColourSize(&colour)) {
    report(kSiteBitmapQuery);
    return false;
  }
  return pointer_shape::isSupported(mask.width, mask.height, header.hasColour, colour.width,
                                    colour.height);
}

size_t PointerTrackerCore::buildShape(uint8_t* area, size_t capacity, const ShapeHeader& header,
                                      ShapeChange* change) {
  if (change->kind == pointer_shape::kKindHidden) return buildPointerHide(area, capacity);
  if (change->kind == pointer_shape::kKindShow) {
    return buildPointerShow(area, capacity, static_cast<uint8_t>(change->slot));
  }
  uint8_t pixels[kVgpPointerPixelsLength];
  if (!reader_.readShapePixels(pixels)) {
    // Unreadable after all: the viewers show their default pointer, and the slot stays free.
    report(kSiteMaskRead);
    // setsCursor stays true, so claim still records this cursor as known and it is not read again
    // on the next tick.
    change->storesCursor = false;
    return buildPointerShow(area, capacity, pointer_shape::kDefaultSlot);
  }
  return buildPointerStore(area, capacity, static_cast<uint8_t>(change->slot),
                           static_cast<uint8_t>(header.hotX & 0xFF),
                           static_cast<uint8_t>(header.hotY & 0xFF), pixels);
}

void PointerTrackerCore::sendMouseShape(const Sample& sample) {
  ShapeHeader header;
  ShapeChange change;
  if (hasCursorChanged(sample, &header, &change)) {
    // Sized by the kind chosen so far; buildShape may still fall back from store to show within
    // the same buffer.
    const size_t capacity = change.kind == pointer_shape::kKindHidden  ? kVgpPointerHideLength
                            : change.kind == pointer_shape::kKindStore ? kVgpPointerStoreLength
                                                                       : kVgpPointerShowLength;
    uint8_t* area = services_.fetchSendBuffer(static_cast<int>(capacity));
    const size_t length = area ? buildShape(area, capacity, header, &change) : 0;
    if (length == 0) {
      // No buffer (or no message): the viewers know nothing new, so the next tick looks again.
      if (area) services_.sendVGP(&area, 0);
      checkValid_ = false;
    } else {
      services_.sendVGP(&area, static_cast<int>(length));
      // Only now does the cache take the cursor. It fills the slot named in the message, because
      // nothing else advances the next slot between chooseSlot and here.
      shape_.claim(change);
    }
  }
  // The shape's bitmaps go in every case.
  if (shapeOpen_) reader_.closeShape();
  shapeOpen_ = false;
}
