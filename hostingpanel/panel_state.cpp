#include "panel_state.h"

#include <cstring>
#include <mutex>

namespace panel {

std::atomic<HostingPanelZELT*> livingPanel{nullptr};

HMODULE ownModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ownModule), &module);
  return module;
}

MenuThreadState& menuThread() {
  static MenuThreadState state;
  return state;
}

namespace {

struct QueuedError {
  int code;
  const char* className;  // one of the panel's static class names
  int site;
};

// Reports beyond this many wait for a delivery are dropped: the menu thread fails the same call
// at most a few times between two host calls.
constexpr int kQueueSize = 32;

struct ErrorQueue {
  std::mutex mutex;  // held only to copy a few integers, never around a call out
  QueuedError entries[kQueueSize];
  int count = 0;
};

ErrorQueue& errorQueue() {
  static ErrorQueue queue;
  return queue;
}

}  // namespace

void reportError(HCHIInterface* host, int code, const char* className, int site) {
  if (GetCurrentThreadId() == menuThread().threadId.load()) {
    ErrorQueue& queue = errorQueue();
    std::lock_guard<std::mutex> hold(queue.mutex);
    if (queue.count < kQueueSize) queue.entries[queue.count++] = {code, className, site};
    return;
  }
  if (host) host->setHCError(code, className, site);
}

void deliverQueuedErrors(HCHIInterface* host) {
  ErrorQueue& queue = errorQueue();
  QueuedError taken[kQueueSize];
  int count;
  {
    std::lock_guard<std::mutex> hold(queue.mutex);
    count = queue.count;
    memcpy(taken, queue.entries, sizeof(QueuedError) * static_cast<size_t>(count));
    queue.count = 0;
  }
  if (!host) return;
  for (int i = 0; i < count; ++i)
    host->setHCError(taken[i].code, taken[i].className, taken[i].site);
}

int copyBounded(char* buffer, int size, const char* text) {
  if (!buffer || size <= 0) return 0;
  int length = 0;
  if (text) {
    const char* p = text;
    while (*p) {
      const char* next = CharNextA(p);
      if (next == p) break;
      int step = static_cast<int>(next - p);
      if (length + step > size - 1) break;
      memcpy(buffer + length, p, static_cast<size_t>(step));
      length += step;
      p = next;
    }
  }
  buffer[length] = '\0';
  return length;
}

int readWindowTitle(HWND window, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  constexpr int kWideRoom = 512;
  wchar_t wide[kWideRoom];
  int wideLength = InternalGetWindowText(window, wide, kWideRoom);
  if (wideLength <= 0) return 0;
  // Every wide character takes at most two bytes of a code page the system runs with.
  char narrow[kWideRoom * 2 + 1];
  int narrowLength = WideCharToMultiByte(CP_ACP, 0, wide, wideLength, narrow,
                                         static_cast<int>(sizeof(narrow)) - 1, nullptr, nullptr);
  if (narrowLength <= 0) return 0;
  narrow[narrowLength] = '\0';
  return copyBounded(buffer, size, narrow);
}

void centreOnDesktop(HWND window, HWND insertAfter) {
  RECT box{};
  RECT desktop{};
  GetWindowRect(window, &box);
  GetWindowRect(GetDesktopWindow(), &desktop);
  int width = box.right - box.left;
  int height = box.bottom - box.top;
  SetWindowPos(window, insertAfter, desktop.left + (desktop.right - desktop.left - width) / 2,
               desktop.top + (desktop.bottom - desktop.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW);
}

}  // namespace panel
