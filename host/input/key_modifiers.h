// Which modifier keys to press or release around one injected key so that the target sees the
// shift, control and alt state the viewer meant, given what the viewer holds and what caps lock
// already does. Free of the platform: the rules are a table, driven directly by tests.
#pragma once

#include <cstdint>

namespace input {

// Modifier bits of a key-scan result's high byte, plus the letter mark.
enum ModifierWanted : unsigned {
  kWantShift = 0x01,
  kWantControl = 0x02,
  kWantAlt = 0x04,
  kWantLetter = 0x80,  // the key is 'A'-'Z': caps lock already shifts it
};

// Undo bits: what was injected, so that removeModifiers can reverse it.
enum ModifierUndo : unsigned {
  kShiftPressed = 0x01,
  kShiftReleased = 0x02,
  kControlPressed = 0x04,
  kControlReleased = 0x08,
  kAltPressed = 0x10,
  kAltReleased = 0x20,
};

inline constexpr uint8_t kVkShift = 16;
inline constexpr uint8_t kVkControl = 17;
inline constexpr uint8_t kVkAlt = 18;

struct ModifierState {
  bool shiftHeld = false;    // the viewer holds shift
  bool controlHeld = false;  // the viewer holds control
  bool altDown = false;      // alt is down (the viewer's, or the host's when control was taken)
  bool capsLockOn = false;
  bool mouseButtonHeld = false;  // any remote mouse button
};

struct KeyStroke {
  uint8_t virtualKey;
  bool up;
};

// At most three strokes: one per modifier.
struct ModifierStrokes {
  KeyStroke strokes[3];
  int count = 0;
  void add(uint8_t virtualKey, bool up) { strokes[count++] = KeyStroke{virtualKey, up}; }
};

// The strokes to inject before the key, in the order shift, control, alt; returns the undo bits.
unsigned insertModifiers(unsigned wanted, const ModifierState& state, ModifierStrokes* out);
// The strokes that reverse insertModifiers' work, in the same order.
void removeModifiers(unsigned undo, ModifierStrokes* out);

}  // namespace input
