// A stand-in for the engine's hidden window, on a thread of its own: it records every HCM_
// message the input library posts. It is visible and covers the screen, so that input from the
// X server (xdotool) reaches the process under Wine, and it is kept in front with the focus.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace remoteinput::testing {

struct PostedMessage {
  UINT message;
  WPARAM first;
  LPARAM second;
};

class TestHostWindow {
 public:
  TestHostWindow();
  ~TestHostWindow();
  TestHostWindow(const TestHostWindow&) = delete;
  TestHostWindow& operator=(const TestHostWindow&) = delete;

  HWND window() const { return window_; }
  std::vector<PostedMessage> messages();
  void clear();
  // Waits until `count` recorded messages satisfy the predicate; false after timeoutMs.
  bool waitFor(const std::function<bool(const PostedMessage&)>& predicate, DWORD timeoutMs,
               size_t count = 1);
  // Puts the window in front and gives it the keyboard focus.
  void bringToFront();
  // Key messages the window has taken; each takes it `keyDelayMs` (a slow application).
  int keysTaken() const { return keysTaken_; }
  void setKeyDelay(DWORD ms) { keyDelayMs_ = ms; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM first, LPARAM second);
  void run();

  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PostedMessage> messages_;
  std::atomic<int> keysTaken_{0};
  std::atomic<DWORD> keyDelayMs_{0};
};

// Starts the X server's xdotool with these arguments; it runs on its own (Wine cannot wait for a
// Unix process), so callers wait for its effect. False when it could not be started.
bool startXdotool(const std::string& arguments);

// Unpacks HCM_LOCAL_MOUSE's position the way the engine does.
inline int packedX(LPARAM second) {
  return static_cast<int32_t>(second) >> 16;
}
inline int packedY(LPARAM second) {
  return static_cast<int16_t>(second & 0xFFFF);
}

}  // namespace remoteinput::testing
