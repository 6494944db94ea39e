/*
 * Works out the temporary modifier strokes around one key. insertModifiers compares the wanted
 * state with the held one, adds a stroke for each difference and records it as an undo bit;
 * removeModifiers turns those bits into the opposite strokes. Neither keeps state, so the caller
 * must carry the undo value across the key.
 */
#include "key_modifiers.h"

namespace input {

unsigned insertModifiers(unsigned wanted, const ModifierState& state, ModifierStrokes* out) {
  // While the viewer drags, its modifiers are left exactly as they are (shift-drag selects).
  if (state.mouseButtonHeld) return 0;
  unsigned undo = 0;
  const bool shift = (wanted & kWantShift) != 0;
  const bool control = (wanted & kWantControl) != 0;
  const bool alt = (wanted & kWantAlt) != 0;
  // With control or alt wanted, caps lock is ignored and shift simply follows the request.
  const bool letterMode = (wanted & kWantLetter) != 0 && !control && !alt;

  // With a letter, caps lock inverts what shift does, so the wanted case decides.
  bool pressShift = false;
  bool releaseShift = false;
  if (shift) {
    if (letterMode) {
      releaseShift = state.shiftHeld && state.capsLockOn;
      pressShift = !state.shiftHeld && !state.capsLockOn;
    } else {
      pressShift = !state.shiftHeld;
    }
  } else {
    if (letterMode) {
      releaseShift = state.shiftHeld && !state.capsLockOn;
      // Caps lock on and a lower-case letter wanted: pressing shift cancels caps lock, so 'a' does
      // not arrive as 'A'.
      pressShift = !state.shiftHeld && state.capsLockOn;
    } else {
      releaseShift = state.shiftHeld;
    }
  }
  if (pressShift) {
    out->add(kVkShift, false);
    undo |= kShiftPressed;
  } else if (releaseShift) {
    out->add(kVkShift, true);
    undo |= kShiftReleased;
  }

  if (control && !state.controlHeld) {
    out->add(kVkControl, false);
    undo |= kControlPressed;
  } else if (!control && state.controlHeld) {
    out->add(kVkControl, true);
    undo |= kControlReleased;
  }

  if (alt && !state.altDown) {
    out->add(kVkAlt, false);
    undo |= kAltPressed;
  } else if (!alt && state.altDown) {
    out->add(kVkAlt, true);
    undo |= kAltReleased;
  }
  return undo;
}

// An undo value of 0, as returned during a drag, adds no strokes.
void removeModifiers(unsigned undo, ModifierStrokes* out) {
  if (undo & kShiftPressed) {
    out->add(kVkShift, true);
  } else if (undo & kShiftReleased) {
    out->add(kVkShift, false);
  }
  if (undo & kControlPressed) {
    out->add(kVkControl, true);
  } else if (undo & kControlReleased) {
    out->add(kVkControl, false);
  }
  if (undo & kAltPressed) {
    out->add(kVkAlt, true);
  } else if (undo & kAltReleased) {
    out->add(kVkAlt, false);
  }
}

}  // namespace input
