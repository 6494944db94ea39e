/*
 * Judges a message by its type byte and layout alone: fixed layouts need their exact length, and
 * layouts that vary are walked by a helper. A length test comes before the field reads it covers.
 * Nothing is stored, so the same bytes get the same answer whatever came before them.
 */
#include "undrawn_messages.h"

#include "vgp_messages.h"

namespace {

ViewerStatus exactly(size_t length, size_t want) {
  return length == want ? ViewerStatus::kIgnored : ViewerStatus::kBadLength;
}

ViewerStatus checkPointerShape(const uint8_t* message, size_t length) {
  if (length < kVgpPointerHideLength) return ViewerStatus::kBadLength;
  switch (message[1]) {
    case VGP_POINTER_HIDE:
      return exactly(length, kVgpPointerHideLength);
    case VGP_POINTER_SHOW:
      if (length != kVgpPointerShowLength) return ViewerStatus::kBadLength;
      // The bound is inclusive: kVgpNoSharedPointer itself may be shown, while a store must name a
      // slot below kVgpPointerSlots.
      return message[3] <= kVgpNoSharedPointer ? ViewerStatus::kIgnored : ViewerStatus::kBadField;
    case VGP_POINTER_STORE:
      if (length != kVgpPointerStoreLength) return ViewerStatus::kBadLength;
      return message[3] < kVgpPointerSlots ? ViewerStatus::kIgnored : ViewerStatus::kBadField;
    default:
      return ViewerStatus::kBadField;
  }
}

ViewerStatus checkHostIdentifier(const uint8_t* message, size_t length) {
  if (length < 3) return ViewerStatus::kBadLength;
  const size_t n = vgpGet16(message + 1);
  // Tested before the total length, so an oversized count is a bad field even when the message is
  // also cut short. A count of 5 needs exactly 8 bytes; 0 is accepted with 3.
  if (n > kVgpHostIdentifierMax) return ViewerStatus::kBadField;
  return exactly(length, 3 + n);
}

ViewerStatus checkTaskList(const uint8_t* message, size_t length) {
  if (length < kVgpTaskListHeaderLength) return ViewerStatus::kBadLength;
  const size_t count = vgpGet16(message + 1);
  if (count == 0) return ViewerStatus::kBadField;  // there is no empty task list
  size_t at = kVgpTaskListHeaderLength;
  for (size_t i = 0; i < count; ++i) {
    // `at` never passes `length`, because each advance is tested first; that keeps this unsigned
    // subtraction from wrapping.
    if (length - at < kVgpTaskEntryHeaderLength) return ViewerStatus::kBadLength;
    const size_t title = vgpGet16(message + at + 4);
    at += kVgpTaskEntryHeaderLength;
    if (length - at < title) return ViewerStatus::kBadLength;
    at += title;
  }
  // Bytes left over after the last title refuse the message too.
  return exactly(length, at);
}

}  // namespace

ViewerStatus checkUndrawnMessage(const uint8_t* message, size_t length) {
  if (length == 0) return ViewerStatus::kEmpty;
  switch (message[0]) {
    case VGP_ACTIVE_TASK:
      return exactly(length, kVgpActiveTaskLength);
    case VGP_POINTER_POSITION:
      return exactly(length, kVgpPointerPositionLength);
    case VGP_POINTER_SHAPE:
      return checkPointerShape(message, length);
    case VGP_REMOTE_CONTROL_STATUS:
    case VGP_LOCAL_CONTROL:
      if (length != 2) return ViewerStatus::kBadLength;
      return message[1] <= 1 ? ViewerStatus::kIgnored : ViewerStatus::kBadField;
    case VGP_REGAIN_LOCAL_CONTROL:
      return exactly(length, 1);
    case VGP_HOST_IDENTIFIER:
      return checkHostIdentifier(message, length);
    case VGP_TASK_LIST:
      return checkTaskList(message, length);
    // Refused by type alone, whatever their length.
    case VGP_REMOTE_CONTROL_REQUEST:
    case VGP_LATENCY:
    case VGP_ACTIVATE_TASK:
    case VGP_INPUT:
    case VGP_IGNORED:
      return ViewerStatus::kNotForViewers;
    default:
      return ViewerStatus::kUnknownType;
  }
}
