// Window events of the whole desktop, from an out-of-context hook: the platform queues each
// event to the thread that set the hook, and that thread's message loop hands it to the sink.
// Set, receive and destroy on one thread (the engine's application thread).
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

// What happened to a window, as far as the window tracker's lists are concerned.
enum class WindowEvent {
  kCreated,
  kDestroyed,
  kShown,
  kHidden,
  kMoved,  // moved or resized
  kReordered,
  kRenamed,
  kMinimized,
  kRestored,
  kMoveSizeEnded,
  kForeground,
  kFocus,  // a window or control took the keyboard focus: its window may have been raised
};

// True for the kinds that can move, uncover or cover what the viewers see.
bool changesPicture(WindowEvent event);

class WindowEventSink {
 public:
  virtual ~WindowEventSink() = default;
  virtual void onWindowEvent(WindowEvent event, HWND window) = 0;
};

class WindowEventHook {
 public:
  explicit WindowEventHook(WindowEventSink& sink);
  ~WindowEventHook();
  WindowEventHook(const WindowEventHook&) = delete;
  WindowEventHook& operator=(const WindowEventHook&) = delete;

  // False when any of the event ranges could not be hooked: the events that come are then not
  // the whole story.
  bool isInstalled() const { return installed_; }

  // The kind of a raw event; none for events of no interest (carets, cursors, scroll bars and
  // other parts of windows, event numbers outside the hooked ranges).
  static std::optional<WindowEvent> classify(DWORD event, LONG object, LONG child);

 private:
  WindowEventSink& sink_;
  std::vector<HWINEVENTHOOK> hooks_;
  bool installed_ = false;
};
