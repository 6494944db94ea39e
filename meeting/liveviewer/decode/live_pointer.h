// The host's mouse pointer as a viewer shows it: a store of 25 shapes of 32 x 32 pixels that the
// host fills once and then refers to by slot, which one is showing, and where.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vgp_messages.h"
#include "viewer_status.h"

inline constexpr size_t kLivePointerRgbaBytes = size_t{kVgpPointerSize} * kVgpPointerSize * 4;

struct LivePointerShape {
  bool stored = false;
  uint8_t hotX = 0;
  uint8_t hotY = 0;
  // Red, green, blue, alpha per pixel, rows top to bottom. `paint` holds the pixels drawn in
  // their own colour (alpha 255) and is transparent elsewhere; `invert` holds, opaque, the pixels
  // that invert what lies beneath them (drawn by difference) and is transparent elsewhere.
  std::array<uint8_t, kLivePointerRgbaBytes> paint{};
  std::array<uint8_t, kLivePointerRgbaBytes> invert{};
};

class LivePointer {
 public:
  // A whole VGP_PointerShape or VGP_PointerPosition message; refused when its length or a field
  // does not fit, and then nothing changes.
  [[nodiscard]] ViewerStatus feedShape(const uint8_t* message, size_t length);
  [[nodiscard]] ViewerStatus feedPosition(const uint8_t* message, size_t length);
  // Hosting stopped: the host forgets what the store holds, and so does the viewer.
  void forget();

  // Whether a shape is to be drawn: one was shown by a slot that holds a shape. Slot 25 (no shared
  // pointer: outside the shared area or over a window that is not shared) and a hidden pointer
  // show nothing.
  bool visible() const;
  int x() const { return x_; }
  int y() const { return y_; }
  // The slot last shown (0-25), or -1 while the host hides its pointer or before any shape.
  int slot() const { return slot_; }
  // The shape showing, or null when none is visible.
  const LivePointerShape* shape() const { return visible() ? &store_[size_t(slot_)] : nullptr; }
  // Changes whenever what shape() shows may have changed, so a page redraws only then.
  uint32_t shapeSerial() const { return shapeSerial_; }

 private:
  std::array<LivePointerShape, kVgpPointerSlots> store_{};
  int slot_ = -1;
  int x_ = 0;
  int y_ = 0;
  uint32_t shapeSerial_ = 0;
};

// Turns the host's pixels (blue, green, red, mask) into the two layers of a shape. Mask 255: the
// pixel is drawn in its colour; 0: transparent; 1 (and any value the host does not send): the
// pixel inverts what lies beneath.
void decodePointerPixels(const uint8_t* bgrm, LivePointerShape* shape);
