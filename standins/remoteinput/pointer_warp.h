// Keeps the pointer where the engine's injected mouse events put it.
//
// Under Wine, while a low-level mouse hook is installed, an injected absolute move changes the
// cursor position only inside Wine: the X pointer stays where it was, and about 100 ms later
// GetCursorPos reads the X pointer again, so the pointer jumps back. SetCursorPos does move the X
// pointer, but only when the position it is given differs from the one Wine already holds, which
// after the injected move it does not. So the pointer is warped twice: to a neighbouring pixel,
// then to the injected position. The X server answers each warp with an ordinary pointer move;
// those echoes are recognised by position and time and not taken for the local user.
// On Windows the injected move sticks by itself, and nothing is done.
#pragma once

#include <cstdint>

#include "activity_policy.h"

namespace remoteinput {

class PointerWarp {
 public:
  PointerWarp();
  bool needed() const { return needed_; }
  void hold(int x, int y, uint32_t nowMs);
  bool isEcho(int x, int y, uint32_t nowMs) const { return echoes_.isEcho(x, y, nowMs); }

 private:
  bool needed_;
  WarpEchoFilter echoes_;
};

}  // namespace remoteinput
