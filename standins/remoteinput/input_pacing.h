// Keeps the engine's injection in step with the window that takes it. Injecting returns at once,
// whether or not the foreground application keeps up: a viewer who sends faster than it reads
// its input (a flood, or a slow application) would fill its input queue with keys it types for
// seconds afterwards. After a message whose keys were injected, the input thread waits until the
// foreground window's thread is back for its next message (a WM_NULL sent to it returns), a
// bounded time: each such wait sees it through one message, so injecting keeps its pace.
// Meanwhile the next messages wait in the library's queue, which the engine's client sees as
// messages not yet released.
#pragma once

#include <windows.h>

#include <cstdint>

namespace remoteinput {

class InputPacing {
 public:
  // Longest wait for one message: a hung application costs no more.
  static constexpr UINT kLongestWaitMs = 250;

  // The engine announced a key it is about to inject (incrementKeyCount); any thread.
  static void keyAnnounced();
  // Announcements so far, to tell whether a message injected keys.
  static uint32_t announcements();
  // On the input thread, after a message was handed to the engine: when it injected keys
  // (announcements changed since `before`), waits for the foreground window's thread.
  static void waitForForeground(uint32_t before);
};

}  // namespace remoteinput
