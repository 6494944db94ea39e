/*
 * Counts announced keys in one atomic shared by all callers and, once that count differs from the
 * caller's earlier reading, sends the foreground window an empty message with a timeout.
 */
#include "input_pacing.h"

#include <atomic>

namespace remoteinput {
namespace {

std::atomic<uint32_t> announced{0};

}  // namespace

void InputPacing::keyAnnounced() {
  ++announced;
}

uint32_t InputPacing::announcements() {
  return announced.load();
}

void InputPacing::waitForForeground(uint32_t before) {
  if (announced.load() == before) return;
  const HWND foreground = GetForegroundWindow();
  // A window of the calling thread is skipped, since a message sent to it would be handled
  // directly, without waiting.
  if (!foreground || GetWindowThreadProcessId(foreground, nullptr) == GetCurrentThreadId()) return;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(foreground, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kLongestWaitMs,
                      &ignored);
}

}  // namespace remoteinput
