// The main job's live viewers: the relay serves the page on the loopback address and carries the
// engine's messages to every page; what pages send goes to the engine through PutPacket. With
// commands on, lines on standard input drive the shared application for tests and benchmarks:
//   type TEXT   types TEXT into the application's edit control (\n for a new line)
//   text        prints "notepad text: ..." (its whole text, new lines as \n)
//   fill N      replaces the application's text with a screenful of text made from N
//   maximize    maximizes the application's window
//   second      opens another notepad, not shared, in the screen's bottom right corner
//   foreground  prints "foreground: HANDLE TITLE" of the foreground window
//   stats       prints the relay's counts ("relay: ...")
//   memory      prints this process's memory ("memory: committed N KB, working set N KB")
//   quit        ends the run
// Other commands go to the caller's handler.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host_driver.h"
#include "live_server.h"
#include "win/handles.h"

struct LiveViewersOptions {
  uint16_t port = 0;
  std::string webFolder;
  bool commands = false;
  size_t backlogLimit = size_t{4} << 20;
};

class LiveViewers {
 public:
  explicit LiveViewers(HostDriver& driver) : driver_(driver) {}
  ~LiveViewers() { stop(); }

  // Starts serving and prints the page's address; false (printed) when it cannot.
  bool start(const LiveViewersOptions& options);
  // One message from the engine (the driver's observer).
  void publish(const uint8_t* data, size_t length) { server_.publish(data, length); }
  // A message from the meeting's other viewer (the scripted one): through the relay's control
  // rule while pages are served, straight to the engine otherwise.
  void putFromOtherViewer(const HostDriver::Packet& message);
  // Runs commands until the tick count reaches `until` or "quit" comes; poll() is called between.
  // handle() takes the commands this class does not know; false when it does not know them either.
  void serve(DWORD start, DWORD until, HWND app, const std::function<void()>& poll,
             const std::function<bool(const std::string&)>& handle);
  void stop();

 private:
  void readCommands();
  bool nextCommand(std::string* line);
  void printLog();
  void openSecondWindow(HWND app);
  void run(const std::string& command, HWND app, DWORD start, bool* quit,
           const std::function<bool(const std::string&)>& handle);

  HostDriver& driver_;
  LiveServer server_;
  bool started_ = false;
  std::thread reader_;
  std::mutex lock_;
  std::deque<std::string> commands_;
  std::deque<std::string> logLines_;
  PROCESS_INFORMATION second_{};
  bool inputEnded_ = false;
  win::ScopedHandle commandReady_{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
};
