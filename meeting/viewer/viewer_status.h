// What a viewer made of one message: drawn, ignored, or refused with a reason.
#pragma once

#include <cstdint>

enum class ViewerStatus : uint8_t {
  kDrawn,    // changed the picture, or what later data is drawn with (palette, configuration)
  kIgnored,  // a message viewers receive but do not draw (pointer, tasks, control, identifier)
  // Refusals; the picture stays exactly as it was.
  kEmpty,              // no type byte
  kTooLong,            // longer than any message a host sends
  kUnknownType,        // not a VGP message type
  kNotForViewers,      // a message that viewers send to the host
  kBadLength,          // the length does not fit the message's type
  kBadField,           // a field holds a value its message does not define
  kBadDepth,           // a configuration of other than 8 or 24 bits per pixel
  kTooLarge,           // a configured screen beyond the picture's limit
  kNoPicture,          // screen data while no screen is configured
  kNoEntries,          // screen data without rectangles
  kTruncatedEntry,     // a rectangle runs past the end of the message
  kTrailingBytes,      // bytes after the last rectangle
  kBadKind,            // a rectangle kind that is not defined
  kBadCompressedFlag,  // a pixel rectangle's compressed flag other than 0 or 1
  kWrongDepth,         // pixel data of the other depth than the configured one
  kNoPalette,          // palette pixel data before any palette
  kOutsidePicture,     // pixel data for pixels outside the configured screen
  kBadDataLength,      // raw pixel data not exactly width x height x bytes per pixel
  kShortData,          // compressed pixel data that decodes to fewer bytes than the rectangle
};

inline bool viewerAccepted(ViewerStatus status) {
  return status == ViewerStatus::kDrawn || status == ViewerStatus::kIgnored;
}

// A short English reason ("drawn", "no palette yet", ...), never null.
const char* viewerStatusText(ViewerStatus status);
