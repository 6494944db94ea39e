#include "live_viewers.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostbridge.h"

namespace {

constexpr size_t kCommandLimit = 65536;

HWND editOf(HWND app) {
  HWND edit = FindWindowExA(app, nullptr, "Edit", nullptr);
  return edit ? edit : app;
}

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
  return static_cast<double>(ticks - kEpochTicks) / 10000.0;
}

}  // namespace

bool LiveViewers::start(const LiveViewersOptions& options) {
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
  // Inbound packets the engine has not released yet: its queue of viewers' input.
  serverOptions.heldByHost = [] { return static_cast<size_t>(std::max(0, HB_LiveArrays())); };
  // Printed by the serving thread: one thread writes the output.
  serverOptions.log = [this](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    logLines_.push_back(line);
    SetEvent(commandReady_.get());
  };
  std::string error;
  if (!server_.start(std::move(serverOptions), &error)) {
    printf("the live viewer cannot start: %s\n", error.c_str());
    return false;
  }
  started_ = true;
  printf("live viewer: http://127.0.0.1:%u/ (open it in a browser on this machine)\n",
         static_cast<unsigned>(server_.port()));
  fflush(stdout);
  if (options.commands) reader_ = std::thread([this] { readCommands(); });
  return true;
}

void LiveViewers::putFromOtherViewer(const HostDriver::Packet& message) {
  if (!started_) {
    driver_.put(message);
  } else if (!server_.putFromOtherViewer(message.data(), message.size())) {
    printf(
        "         live: the scripted viewer's 0x%02x message was refused: a page holds control\n",
        message.empty() ? 0 : message[0]);
  }
}

// Reads the standard input handle itself: the C library's stdin would share its lock with the
// output the other threads write.
void LiveViewers::readCommands() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!command.empty() && command.back() == '\r') command.pop_back();
      std::lock_guard<std::mutex> guard(lock_);
      commands_.push_back(std::move(command));
      SetEvent(commandReady_.get());
    }
    if (pending.size() > kCommandLimit) pending.clear();  // no line is that long
  }
  std::lock_guard<std::mutex> guard(lock_);
  inputEnded_ = true;
}

void LiveViewers::printLog() {
  std::deque<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines.swap(logLines_);
  }
  for (const std::string& line : lines) printf("         live: %s\n", line.c_str());
  if (!lines.empty()) fflush(stdout);
}

bool LiveViewers::nextCommand(std::string* line) {
  std::lock_guard<std::mutex> guard(lock_);
  if (commands_.empty()) return false;
  *line = std::move(commands_.front());
  commands_.pop_front();
  return true;
}

void LiveViewers::run(const std::string& command, HWND app, DWORD start, bool* quit,
                      const std::function<bool(const std::string&)>& handle) {
  const double at = (GetTickCount() - start) / 1000.0;
  if (command == "quit") {
    *quit = true;
  } else if (command.rfind("type ", 0) == 0) {
    const double startedAt = epochMilliseconds();
    int count = 0;
    const std::string text = command.substr(5);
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
  } else if (command.rfind("fill ", 0) == 0) {
    // A screenful of different text at once: the whole edit area repaints.
    uint32_t seed =
        static_cast<uint32_t>(strtoul(command.c_str() + 5, nullptr, 10)) * 2654435761u + 1;
    std::string text;
    for (int line = 0; line < 40; ++line) {
      for (int column = 0; column < 90; ++column) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>(' ' + (seed >> 16) % 95);
      }
      text += "\r\n";
    }
    SendMessageA(editOf(app), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    printf("%6.2fs  filled the application with new text\n", at);
  } else if (command == "maximize") {
    ShowWindow(app, SW_MAXIMIZE);
    printf("%6.2fs  maximized the application\n", at);
  } else if (command == "second") {
    openSecondWindow(app);
  } else if (command == "stats") {
    const LiveServerStats s = server_.stats();
    printf(
        "relay: pages %zu, joined %llu, forwarded %llu, refused %llu, over the rate %llu, "
        "floods closed %llu, host busy %llu, not in control %llu, backlogs dropped %llu\n",
        s.pages, static_cast<unsigned long long>(s.joined),
        static_cast<unsigned long long>(s.forwarded),
        static_cast<unsigned long long>(s.refusedMessages),
        static_cast<unsigned long long>(s.overRate), static_cast<unsigned long long>(s.floods),
        static_cast<unsigned long long>(s.hostBusy),
        static_cast<unsigned long long>(s.notInControl), static_cast<unsigned long long>(s.drops));
  } else if (command == "memory") {
    // Committed private memory: Wine leaves PrivateUsage at 0 but counts this.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
      printf("memory: committed %llu KB, working set %llu KB\n",
             static_cast<unsigned long long>(counters.PagefileUsage >> 10),
             static_cast<unsigned long long>(counters.WorkingSetSize >> 10));
    } else {
      printf("memory: unknown (error %lu)\n", GetLastError());
    }
  } else if (command == "foreground") {
    char title[256] = {};
    HWND foreground = GetForegroundWindow();
    GetWindowTextA(foreground, title, sizeof(title));
    printf("foreground: 0x%lx %s\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(foreground)), title);
  } else if (!command.empty() && !(handle && handle(command))) {
    printf(
        "unknown command \"%s\" (type TEXT, text, fill N, maximize, second, foreground, "
        "stats, memory, quit)\n",
        command.c_str());
  }
  fflush(stdout);
}

// Another notepad, not shared, in the bottom right corner of the screen clear of the shared one:
// what viewers must not be able to click.
void LiveViewers::openSecondWindow(HWND app) {
  if (second_.hProcess) {
    printf("second window: already open\n");
    return;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  char command[] = "notepad.exe";
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &second_)) {
    printf("second window: cannot start notepad (error %lu)\n", GetLastError());
    return;
  }
  WaitForInputIdle(second_.hProcess, 5000);
  HWND window = nullptr;
  for (int i = 0; i < 200 && !window; ++i) {
    for (HWND w = GetTopWindow(nullptr); w && !window; w = GetWindow(w, GW_HWNDNEXT)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == second_.dwProcessId && IsWindowVisible(w)) window = w;
    }
    if (!window) Sleep(25);
  }
  RECT shared{};
  GetWindowRect(app, &shared);
  const int width = 300, height = 200;
  const int x = GetSystemMetrics(SM_CXSCREEN) - width - 10;
  const int y = GetSystemMetrics(SM_CYSCREEN) - height - 10;
  if (window) SetWindowPos(window, HWND_BOTTOM, x, y, width, height, SWP_NOACTIVATE);
  const bool clear = x >= shared.right || y >= shared.bottom;
  printf("second window: 0x%lx at (%d, %d) %dx%d, %s the shared window\n",
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)), x, y, width, height,
         clear ? "clear of" : "OVERLAPPING");
}

void LiveViewers::serve(DWORD start, DWORD until, HWND app, const std::function<void()>& poll,
                        const std::function<bool(const std::string&)>& handle) {
  bool quit = false;
  while (!quit && static_cast<LONG>(until - GetTickCount()) > 0) {
    std::string command;
    while (!quit && nextCommand(&command)) run(command, app, start, &quit, handle);
    printLog();
    if (poll) poll();
    WaitForSingleObject(commandReady_.get(), 20);
  }
}

void LiveViewers::stop() {
  server_.stop();
  printLog();
  if (second_.hProcess) {
    TerminateProcess(second_.hProcess, 0);
    CloseHandle(second_.hProcess);
    CloseHandle(second_.hThread);
    second_ = {};
  }
  // The reader may still wait for a line; it ends with the process.
  if (reader_.joinable()) reader_.detach();
}
