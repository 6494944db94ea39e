#include "viewer_status.h"

const char* viewerStatusText(ViewerStatus status) {
  switch (status) {
    case ViewerStatus::kDrawn:
      return "drawn";
    case ViewerStatus::kIgnored:
      return "not drawn";
    case ViewerStatus::kEmpty:
      return "empty message";
    case ViewerStatus::kTooLong:
      return "longer than any host message";
    case ViewerStatus::kUnknownType:
      return "unknown message type";
    case ViewerStatus::kNotForViewers:
      return "a message viewers send, not receive";
    case ViewerStatus::kBadLength:
      return "length does not fit the message type";
    case ViewerStatus::kBadField:
      return "field value not defined for the message";
    case ViewerStatus::kBadDepth:
      return "bits per pixel neither 8 nor 24";
    case ViewerStatus::kTooLarge:
      return "screen larger than the picture limit";
    case ViewerStatus::kNoPicture:
      return "screen data with no screen configured";
    case ViewerStatus::kNoEntries:
      return "screen data without rectangles";
    case ViewerStatus::kTruncatedEntry:
      return "rectangle runs past the message end";
    case ViewerStatus::kTrailingBytes:
      return "bytes after the last rectangle";
    case ViewerStatus::kBadKind:
      return "undefined rectangle kind";
    case ViewerStatus::kBadCompressedFlag:
      return "compressed flag neither 0 nor 1";
    case ViewerStatus::kWrongDepth:
      return "pixel data not of the configured depth";
    case ViewerStatus::kNoPalette:
      return "palette pixel data before any palette";
    case ViewerStatus::kOutsidePicture:
      return "pixel rectangle outside the screen";
    case ViewerStatus::kBadDataLength:
      return "raw data length not width x height x depth";
    case ViewerStatus::kShortData:
      return "compressed data too short for the rectangle";
  }
  return "unknown status";
}
