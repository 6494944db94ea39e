// Starts the input library as the engine does: initHIMLib, the input thread with the window,
// setParameters with a recording packet callback; and ends it the same way.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

#include "remote_input_lib.h"
#include "win/handles.h"

namespace remoteinput::testing {

// What the packet callback saw: each message in order, with the thread it ran on.
struct Delivery {
  const unsigned char* message;
  DWORD threadId;
};

class DeliveryLog {
 public:
  static DeliveryLog& instance();
  static void CALLBACK callback(const unsigned char* message);

  void reset();
  std::vector<Delivery> deliveries();
  // How many times each message was handed back.
  std::map<const unsigned char*, int> countsByMessage();
  // The next callback blocks until release(): lets a test fill the queue behind it.
  void blockNext();
  void waitUntilBlocked();
  void release();

 private:
  std::mutex mutex_;
  std::vector<Delivery> deliveries_;
  win::ScopedHandle blocked_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::ScopedHandle released_{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  bool blockNext_ = false;
};

class RunningLibrary {
 public:
  explicit RunningLibrary(HWND window, bool withCallback = true);
  ~RunningLibrary();
  RunningLibrary(const RunningLibrary&) = delete;
  RunningLibrary& operator=(const RunningLibrary&) = delete;

  HANDLE thread() const { return thread_.get(); }
  DWORD threadId() const { return threadId_; }
  // Ends the library now: end request, wait for the thread, termHIMLib. Returns the time it took.
  DWORD end();

 private:
  win::ScopedHandle thread_;
  DWORD threadId_ = 0;
  bool ended_ = false;
};

}  // namespace remoteinput::testing
