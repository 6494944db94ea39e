#include "window_event_hook.h"

#include <algorithm>
#include <mutex>

namespace {

// The hooked ranges: only events that can change a top-level window's place, visibility,
// stacking or title, so that the others (values, selections, states) are never queued to us.
struct EventRange {
  DWORD first;
  DWORD last;
};
constexpr EventRange kRanges[] = {
    {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
    {EVENT_SYSTEM_MOVESIZEEND, EVENT_SYSTEM_MOVESIZEEND},
    {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
    {EVENT_OBJECT_CREATE, EVENT_OBJECT_FOCUS},
    {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_NAMECHANGE},
};

struct EventKind {
  DWORD event;
  WindowEvent kind;
};
constexpr EventKind kKinds[] = {
    {EVENT_OBJECT_CREATE, WindowEvent::kCreated},
    {EVENT_OBJECT_DESTROY, WindowEvent::kDestroyed},
    {EVENT_OBJECT_SHOW, WindowEvent::kShown},
    {EVENT_OBJECT_HIDE, WindowEvent::kHidden},
    {EVENT_OBJECT_LOCATIONCHANGE, WindowEvent::kMoved},
    {EVENT_OBJECT_NAMECHANGE, WindowEvent::kRenamed},
    {EVENT_SYSTEM_MINIMIZESTART, WindowEvent::kMinimized},
    {EVENT_SYSTEM_MINIMIZEEND, WindowEvent::kRestored},
    {EVENT_SYSTEM_MOVESIZEEND, WindowEvent::kMoveSizeEnded},
    {EVENT_SYSTEM_FOREGROUND, WindowEvent::kForeground},
};

// The platform's callback carries no context: each hook handle leads to its sink.
struct Route {
  HWINEVENTHOOK hook;
  WindowEventSink* sink;
};
std::mutex routesLock;
std::vector<Route> routes;

WindowEventSink* sinkOf(HWINEVENTHOOK hook) {
  std::lock_guard<std::mutex> lock(routesLock);
  for (const Route& route : routes) {
    if (route.hook == hook) return route.sink;
  }
  return nullptr;
}

void CALLBACK onWinEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                         DWORD, DWORD) {
  if (!window) return;
  std::optional<WindowEvent> kind = WindowEventHook::classify(event, object, child);
  if (!kind) return;
  // An event queued before its hook went finds no sink and is dropped.
  if (WindowEventSink* sink = sinkOf(hook)) sink->onWindowEvent(*kind, window);
}

}  // namespace

bool changesPicture(WindowEvent event) {
  switch (event) {
    case WindowEvent::kRenamed:
    case WindowEvent::kFocus:
      return false;
    default:
      return true;
  }
}

std::optional<WindowEvent> WindowEventHook::classify(DWORD event, LONG object, LONG child) {
  // Elements inside a window (list items and the like) have child numbers: never a window's
  // change. The focus event names the window or control that took the focus, and the reorder
  // event the window whose children were restacked (the desktop's, for top-level windows),
  // whichever part of it the object names; any other event is about a window itself.
  if (child != CHILDID_SELF) return std::nullopt;
  if (event == EVENT_OBJECT_FOCUS) return WindowEvent::kFocus;
  if (event == EVENT_OBJECT_REORDER) return WindowEvent::kReordered;
  if (object != OBJID_WINDOW) return std::nullopt;
  for (const EventKind& known : kKinds) {
    if (known.event == event) return known.kind;
  }
  return std::nullopt;
}

WindowEventHook::WindowEventHook(WindowEventSink& sink) : sink_(sink) {
  installed_ = true;
  for (const EventRange& range : kRanges) {
    HWINEVENTHOOK hook =
        SetWinEventHook(range.first, range.last, nullptr, onWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
      installed_ = false;
      continue;
    }
    hooks_.push_back(hook);
    std::lock_guard<std::mutex> lock(routesLock);
    routes.push_back({hook, &sink_});
  }
}

WindowEventHook::~WindowEventHook() {
  {
    std::lock_guard<std::mutex> lock(routesLock);
    routes.erase(std::remove_if(routes.begin(), routes.end(),
                                [this](const Route& route) {
                                  return std::find(hooks_.begin(), hooks_.end(), route.hook) !=
                                         hooks_.end();
                                }),
                 routes.end());
  }
  for (HWINEVENTHOOK hook : hooks_) UnhookWinEvent(hook);
}
