// The input thread's request queue: first in, first out, filled from any thread without waiting.
// Once closed it takes nothing more, and whoever closes it gets what was left, so each inbound
// message leaves the queue exactly once.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <optional>

#include "win/handles.h"

namespace remoteinput {

struct Request {
  UINT number;
  WPARAM first;
  LPARAM second;
};

class RequestQueue {
 public:
  // Empties the queue and takes requests again. False when the wake-up event cannot be made.
  bool open();
  bool push(const Request& request);
  std::optional<Request> pop();
  // Takes nothing more; returns what was still queued, in order.
  std::deque<Request> close();
  bool isOpen();
  // Signalled whenever a request was pushed.
  HANDLE wakeEvent() const { return wake_.get(); }

 private:
  std::mutex mutex_;
  std::deque<Request> requests_;
  bool open_ = false;
  win::ScopedHandle wake_;
};

}  // namespace remoteinput
