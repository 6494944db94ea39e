/*
 * Splits a screen-data message into its rectangles in one forward pass, stopping at the first
 * fault. `at` marks the next unread byte and never passes `length`, so `length - at` cannot wrap.
 * Pixel data is not copied: the entries point into the message, which must outlive them. After a
 * refusal, entries read before the fault may remain in the list.
 */
#include "screen_data.h"

ViewerStatus parseScreenData(const uint8_t* message, size_t length,
                             std::vector<ScreenDataEntry>* entries) {
  entries->clear();
  if (length < kVgpScreenDataHeaderLength) return ViewerStatus::kBadLength;
  const size_t count = vgpGet16(message + 1);
  if (count == 0) return ViewerStatus::kNoEntries;
  // Every entry takes at least 9 bytes: a count the message cannot hold is refused before any
  // memory is set aside for it.
  if (count > (length - kVgpScreenDataHeaderLength) / kVgpRectLength) {
    return ViewerStatus::kTruncatedEntry;
  }
  entries->reserve(count);
  size_t at = kVgpScreenDataHeaderLength;
  for (size_t i = 0; i < count; ++i) {
    // Still needed after the count check, which assumed the smallest size; pixel rectangles take
    // more and can use up the message early.
    if (length - at < kVgpRectLength) return ViewerStatus::kTruncatedEntry;
    const uint8_t* p = message + at;
    ScreenDataEntry entry;
    entry.left = vgpGet16(p);
    entry.top = vgpGet16(p + 2);
    entry.width = vgpGet16(p + 4);
    entry.height = vgpGet16(p + 6);
    switch (p[8]) {
      case VGP_SCREEN_OBSCURED:
      case VGP_SCREEN_NOT_SHARED:
        entry.kind = static_cast<enumVGPScreenDataType>(p[8]);
        at += kVgpRectLength;
        entries->push_back(entry);
        continue;
      case VGP_SCREEN_PIXELS_8:
      case VGP_SCREEN_PIXELS_24:
        entry.kind = static_cast<enumVGPScreenDataType>(p[8]);
        break;
      default:
        // An unknown kind has an unknown size, so the next rectangle could not be found.
        return ViewerStatus::kBadKind;
    }
    if (length - at < kVgpPixelRectHeader) return ViewerStatus::kTruncatedEntry;
    if (p[9] > 1) return ViewerStatus::kBadCompressedFlag;
    entry.compressed = p[9] == 1;
    entry.dataLength = vgpGet16(p + 10);
    at += kVgpPixelRectHeader;
    if (length - at < entry.dataLength) return ViewerStatus::kTruncatedEntry;
    entry.data = message + at;
    at += entry.dataLength;
    entries->push_back(entry);
  }
  return at == length ? ViewerStatus::kDrawn : ViewerStatus::kTrailingBytes;
}
