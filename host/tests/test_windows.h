// Real top-level windows for the engine's tests: on this thread, or on a thread of their own
// with a message loop (so that title reads and ownership cross threads as they do for real).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct WindowOptions {
  std::string title = "Test window";
  DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  DWORD exStyle = 0;
  std::string className;  // empty: the tests' own class
  HWND owner = nullptr;
  RECT rect = {100, 100, 400, 300};
};

// Registers a window class once; returns its atom.
ATOM registerTestClass(const char* name);
HWND createTestWindow(const WindowOptions& options);

// A thread that owns windows and pumps their messages.
class WindowThread {
 public:
  WindowThread();
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;
  HWND create(const WindowOptions& options);
  void destroy(HWND window);
  DWORD threadId() const { return threadId_; }

 private:
  void run(const std::function<void()>& work);
  static DWORD WINAPI main(void* self);
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE ready_ = nullptr;
};

// Pumps this thread's messages for about ms milliseconds.
void pumpFor(DWORD ms);

// Wine's notepad in a process of its own, ended when this goes away.
class Notepad {
 public:
  Notepad();
  ~Notepad();
  Notepad(const Notepad&) = delete;
  Notepad& operator=(const Notepad&) = delete;
  HWND window() const { return window_; }
  void end();

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// Bytes in use in every heap of the process: under Wine, GDI and USER objects live there too, so
// leaked ones show (Wine reports no GDI or USER object counts).
size_t heapBytesInUse();
