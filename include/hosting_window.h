// One tracked top-level window (or the screen-area pseudo window) as it was when the record was
// made: handle, creating thread, rectangle, title and whether it belongs to a shared task. The
// engine makes them; the panel reads the copies it is handed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "../host/regions/xrect.h"

class Region;
class ReadableRegion;

class HCHIInterface;

// True when the window has WS_VISIBLE and lacks WS_EX_TRANSPARENT; a failed read of a live
// window is reported to errors (may be null).
bool WindowIsVisible(HWND window, HCHIInterface* errors = nullptr);

// What the window list's enumeration has already read of a window (every read succeeded), so
// that its record does not ask again: under Wine each read of another process's window is a
// round trip to the server.
struct WindowFacts {
  XRect rect;
  LONG style = 0;
  LONG exStyle = 0;
  const char* className = "";
};

class HostingWindow {
 public:
  static constexpr int kMaxTitle = 63;  // characters kept of a title
  static constexpr int kClassNameSize = 100;

  // A real window; shared when its thread or its owner's thread is one of taskThreads. Failed
  // platform reads are reported to errors (may be null).
  HostingWindow(HWND window, const uint32_t* taskThreads, int taskCount,
                HCHIInterface* errors = nullptr);
  // The same from facts just read; isTrackable then decides on them.
  HostingWindow(HWND window, const WindowFacts& facts, const uint32_t* taskThreads, int taskCount,
                HCHIInterface* errors = nullptr);
  // The screen-area pseudo window; title (the coordinator's screen-area title) is borrowed.
  HostingWindow(HWND window, int left, int top, int right, int bottom, const char* title);
  HostingWindow(const HostingWindow& other);
  HostingWindow& operator=(const HostingWindow&) = delete;
  ~HostingWindow();

  bool isSame(const HostingWindow& other) const;
  bool addToRegion(Region* region) const;
  bool addIntersectToRegion(const ReadableRegion* limit, Region* target) const;
  bool excludeFromRegion(Region* region) const;
  bool isZeroSized() const;
  bool isVisible() const;
  bool hasVisibleParent() const;
  bool isIMEWindow() const;
  // Whether the window enters the tracker's list; sets the top-level flag.
  bool isTrackable();
  bool isTopLevelShared() const;

  HWND window() const { return window_; }
  uint32_t thread() const { return thread_; }
  bool isShared() const { return shared_; }
  const XRect& rect() const { return *rect_; }
  // Null when the window has no title.
  const char* title() const { return title_; }
  int titleLength() const { return titleLength_; }
  bool isScreenArea() const { return screenArea_; }
  bool isTopLevel() const { return topLevel_; }

 private:
  HWND window_;
  HCHIInterface* errors_ = nullptr;  // records copied for the panel report nothing
  uint32_t thread_ = 0;
  bool shared_ = false;
  std::unique_ptr<XRect> rect_;
  const char* title_ = nullptr;  // owned unless borrowedTitle_
  int titleLength_ = 0;
  bool screenArea_ = false;
  bool topLevel_ = false;
  bool borrowedTitle_ = false;
  // From the facts the record was made with; used by isTrackable only (later questions read
  // the window as it is then).
  struct KnownFacts {
    bool visible;
    bool imeWindow;
    bool mayHaveParent;  // WS_CHILD or WS_POPUP: without either, the platform reports no parent
  };
  KnownFacts known_ = {};
  bool factsKnown_ = false;

  void readTitleAndThreads(const uint32_t* taskThreads, int taskCount);
};
