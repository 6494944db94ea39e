/*
 * Runs a live viewing session: a server hands browser viewers' messages to the host driver while
 * commands typed on standard input act on the shared application. start brings up the server and,
 * if asked, a reader thread that queues lines under lock_ and signals commandReady_. serve then
 * loops on its caller's thread until the time is up or quit arrives, carrying out queued lines
 * through run and calling poll. Call start before serve, and stop last.
 */
#include "live_session.h"

#include <cstdio>
#include <vector>

namespace {

// Notepad keeps its text in a child window of class Edit, so messages go there; an application
// without one gets them on its main window.
HWND editOf(HWND app) {
  HWND edit = FindWindowExA(app, nullptr, "Edit", nullptr);
  return edit ? edit : app;
}

// Keeps multi-line text on one output line: carriage returns are dropped, a newline becomes
// backslash n, and a backslash is doubled so that the two stay distinguishable.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// Wall-clock time as a browser's performance.timeOrigin + now() gives it, for latency figures.
double epochMilliseconds() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;  // 1601 to 1970 in 100 ns units
  // 10,000 ticks make a millisecond: 25,000 ticks past the 1970 mark give 2.5.
  return static_cast<double>(ticks - kEpochTicks) / 10000.0;
}

}  // namespace

bool LiveSession::start(const LiveSessionOptions& options) {
  LiveServerOptions serverOptions;
  serverOptions.port = options.port;
  serverOptions.webFolder = options.webFolder;
  serverOptions.backlogLimit = options.backlogLimit;
  // A page that reads slowly fills its own backlog rather than a kernel buffer that keeps
  // growing: what it sees stays near the present, and falling behind shows early.
  serverOptions.sendBufferBytes = 256 << 10;
  serverOptions.onViewerMessage = [this](const uint8_t* data, size_t length) {
    driver_.put(HostDriver::Packet(data, data + length));
  };
  serverOptions.log = [](const std::string& line) {
    printf("         live: %s\n", line.c_str());
    fflush(stdout);
  };
  std::string error;
  if (!server_.start(std::move(serverOptions), &error)) {
    printf("the live viewer cannot start: %s\n", error.c_str());
    return false;
  }
  printf("live viewer: http://127.0.0.1:%u/ (open it in a browser on this machine)\n",
         static_cast<unsigned>(server_.port()));
  fflush(stdout);
  // Started only once the server runs, so a failed start leaves no reader thread behind.
  if (options.commands) reader_ = std::thread([this] { readCommands(); });
  return true;
}

void LiveSession::readCommands() {
  char line[4096];
  while (fgets(line, sizeof(line), stdin)) {
    std::string command(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
      command.pop_back();
    }
    std::lock_guard<std::mutex> guard(lock_);
    commands_.push_back(std::move(command));
    SetEvent(commandReady_.get());
  }
  std::lock_guard<std::mutex> guard(lock_);
  inputEnded_ = true;
}

bool LiveSession::nextCommand(std::string* line) {
  std::lock_guard<std::mutex> guard(lock_);
  if (commands_.empty()) return false;
  *line = std::move(commands_.front());
  commands_.pop_front();
  return true;
}

void LiveSession::run(const std::string& command, HWND app, DWORD start, bool* quit,
                      const std::function<bool(const std::string&)>& handle) {
  const double at = (GetTickCount() - start) / 1000.0;
  if (command == "quit") {
    *quit = true;
  } else if (command.rfind("type ", 0) == 0) {
    const double startedAt = epochMilliseconds();
    int count = 0;
    const std::string text = command.substr(5);
    // A backslash followed by n goes out as one carriage return, the character Enter produces:
    // "ab\nc" is five characters here but four are sent and counted.
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
        SendMessageA(editOf(app), WM_CHAR, '\r', 1);
        ++i;
        ++count;
        continue;
      }
      SendMessageA(editOf(app), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
      ++count;
    }
    printf("%6.2fs  typed %d characters into the application from %.3f ms after the epoch\n", at,
           count, startedAt);
  } else if (command == "text") {
    std::vector<char> text(65536);
    SendMessageA(editOf(app), WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    printf("notepad text: %s\n", escaped(text.data()).c_str());
  } else if (command == "foreground") {
    char title[256] = {};
    GetWindowTextA(GetForegroundWindow(), title, sizeof(title));
    printf("foreground: %s\n", title);
  } else if (!command.empty() && !(handle && handle(command))) {
    printf("unknown command \"%s\" (type TEXT, text, foreground, quit)\n", command.c_str());
  }
  fflush(stdout);
}

void LiveSession::serve(DWORD start, DWORD until, HWND app, const std::function<void()>& poll,
                        const std::function<bool(const std::string&)>& handle) {
  bool quit = false;
  // The signed difference survives GetTickCount wrapping to zero: with until at 0x10 and the clock
  // at 0xFFFFFFF0 it is 32 ms, where a plain comparison would end the loop at once.
  while (!quit && static_cast<LONG>(until - GetTickCount()) > 0) {
    std::string command;
    while (!quit && nextCommand(&command)) run(command, app, start, &quit, handle);
    if (poll) poll();
    WaitForSingleObject(commandReady_.get(), 20);
  }
}

void LiveSession::stop() {
  server_.stop();
  // The reader may still wait for a line; it ends with the process.
  if (reader_.joinable()) reader_.detach();
}
