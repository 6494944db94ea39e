/*
 * Keeps the pointer state by checking each message and then storing it. A store message fills a
 * slot and shows it at once, a show message only selects a slot, and visible() decides from the
 * slot and its stored flag whether there is a shape to draw. Fields are checked before anything is
 * written, so a refused message leaves the state as it was.
 */
#include "live_pointer.h"

void decodePointerPixels(const uint8_t* bgrm, LivePointerShape* shape) {
  for (size_t i = 0; i < kLivePointerRgbaBytes; i += 4) {
    const uint8_t b = bgrm[i], g = bgrm[i + 1], r = bgrm[i + 2], mask = bgrm[i + 3];
    uint8_t* paint = &shape->paint[i];
    uint8_t* invert = &shape->invert[i];
    // Both layers are cleared first because the slot may still hold the pixels of an earlier
    // shape.
    paint[0] = paint[1] = paint[2] = paint[3] = 0;
    invert[0] = invert[1] = invert[2] = invert[3] = 0;
    if (mask == 0) continue;
    // Bytes 10, 20, 30 with mask 255 become 30, 20, 10, 255 in paint, and invert stays 0.
    uint8_t* out = mask == 255 ? paint : invert;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 255;
  }
}

ViewerStatus LivePointer::feedShape(const uint8_t* message, size_t length) {
  if (length < kVgpPointerHideLength || message[0] != VGP_POINTER_SHAPE) {
    return ViewerStatus::kBadLength;
  }
  switch (message[1]) {
    case VGP_POINTER_HIDE:
      if (length != kVgpPointerHideLength) return ViewerStatus::kBadLength;
      slot_ = -1;
      break;
    case VGP_POINTER_SHOW:
      if (length != kVgpPointerShowLength) return ViewerStatus::kBadLength;
      // kVgpNoSharedPointer itself is accepted though it has no place in the store; visible() then
      // reports false.
      if (message[3] > kVgpNoSharedPointer) return ViewerStatus::kBadField;
      slot_ = message[3];
      break;
    case VGP_POINTER_STORE: {
      if (length != kVgpPointerStoreLength) return ViewerStatus::kBadLength;
      if (message[3] >= kVgpPointerSlots) return ViewerStatus::kBadField;
      // Width and height are always 32: a shape of another size cannot be laid out.
      if (message[6] != kVgpPointerSize || message[7] != kVgpPointerSize) {
        return ViewerStatus::kBadField;
      }
      LivePointerShape& shape = store_[message[3]];
      shape.hotX = message[4];
      shape.hotY = message[5];
      decodePointerPixels(message + 8, &shape);
      shape.stored = true;
      slot_ = message[3];
      break;
    }
    default:
      return ViewerStatus::kBadField;
  }
  ++shapeSerial_;
  return ViewerStatus::kIgnored;
}

ViewerStatus LivePointer::feedPosition(const uint8_t* message, size_t length) {
  if (length != kVgpPointerPositionLength || message[0] != VGP_POINTER_POSITION) {
    return ViewerStatus::kBadLength;
  }
  x_ = vgpGet16(message + 1);
  y_ = vgpGet16(message + 3);
  return ViewerStatus::kIgnored;
}

void LivePointer::forget() {
  // Only the flags are cleared: the old pixels remain, but shape() does not return them until the
  // slot is stored again.
  for (LivePointerShape& shape : store_) shape.stored = false;
  slot_ = -1;
  ++shapeSerial_;
}

bool LivePointer::visible() const {
  return slot_ >= 0 && slot_ < kVgpPointerSlots && store_[size_t(slot_)].stored;
}
