// The local user's key while the engine works: real X key events (xdotool, which the input
// library's low-level hook sees as local input) typed into notepad, timed from handing the key
// to xdotool until notepad's text has changed. Printed for four situations:
//   1. no engine, still desktop
//   2. no engine, the desktop repainting fully
//   3. the engine sharing the still desktop (its hooks on the key's way)
//   4. the engine sharing the desktop as it repaints fully (every tick grabs and sends a full
//      screen)
// The desktop is a full-screen window of a second process of this program (--painter), which
// repaints all of it every kRepaintMs while asked to; notepad lies over it with the focus.
// Run on a 1920x1080 display, by hand:
//   PELLIX_SCREEN=1920x1080x24 tools/wine-session.sh build/x64/wineprefix
//     build/x64/tools/winekeeper.exe -- tools/wine-exec build/x64/wineprefix
//     build/x64/bin/local_key_bench.exe [rounds]     (one command)
// Prints figures; asserts nothing.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/test_windows.h"
#include "bench_session.h"
#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "screen/hosting_output_manager.h"
#include "vgp/vgp_messages.h"
#include "win/handles.h"

namespace {

constexpr char kRepaintEvent[] = "PellixKeyBenchRepaint";
constexpr char kQuitEvent[] = "PellixKeyBenchQuit";
// Faster than the engine's 80 ms tick: every tick finds the whole screen changed.
constexpr DWORD kRepaintMs = 40;
// A key that notepad has not shown after this long is counted as lost.
constexpr DWORD kKeyTimeoutMs = 3000;

// ---- The painter process ----

int frame = 0;

LRESULT CALLBACK painterProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, first, second);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  SetBkMode(dc, TRANSPARENT);
  for (int band = 0; band * 24 < client.bottom; ++band) {
    RECT r = {0, band * 24, client.right, band * 24 + 24};
    win::ScopedBrush brush(CreateSolidBrush(
        RGB((band * 29 + frame * 5) & 255, (frame * 11 + band) & 255, (band * 53 + frame) & 255)));
    FillRect(dc, &r, brush.get());
    char text[80];
    snprintf(text, sizeof(text), "band %d, frame %d: a line of a shared document", band, frame);
    for (int x = (frame + band) % 40; x < client.right; x += 420) {
      TextOutA(dc, x, band * 24 + 4, text, static_cast<int>(strlen(text)));
    }
  }
  EndPaint(window, &paint);
  return 0;
}

int runPainter() {
  win::ScopedHandle repaint(OpenEventA(SYNCHRONIZE, FALSE, kRepaintEvent));
  win::ScopedHandle quit(OpenEventA(SYNCHRONIZE, FALSE, kQuitEvent));
  if (!repaint || !quit) return 1;
  WNDCLASSA c{};
  c.lpfnWndProc = painterProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "PellixKeyBenchDesktop";
  RegisterClassA(&c);
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, c.lpszClassName, "desktop", WS_POPUP | WS_VISIBLE,
                                0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                nullptr, nullptr, c.hInstance, nullptr);
  if (!window) return 1;
  for (;;) {
    HANDLE quitHandle = quit.get();
    DWORD woke = MsgWaitForMultipleObjects(1, &quitHandle, FALSE, kRepaintMs, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (WaitForSingleObject(repaint.get(), 0) == WAIT_OBJECT_0) {
      ++frame;
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
  }
  DestroyWindow(window);
  return 0;
}

class Painter {
 public:
  Painter()
      : repaint_(CreateEventA(nullptr, TRUE, FALSE, kRepaintEvent)),
        quit_(CreateEventA(nullptr, TRUE, FALSE, kQuitEvent)) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string command = std::string("\"") + path + "\" --painter";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      process_.reset(process.hProcess);
      win::ScopedHandle thread(process.hThread);
      WaitForInputIdle(process.hProcess, 5000);
    }
  }
  ~Painter() {
    SetEvent(quit_.get());
    if (process_ && WaitForSingleObject(process_.get(), 3000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.get(), 1);
    }
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  bool running() const { return static_cast<bool>(process_); }
  void repaint(bool on) { on ? SetEvent(repaint_.get()) : ResetEvent(repaint_.get()); }

 private:
  win::ScopedHandle repaint_;
  win::ScopedHandle quit_;
  win::ScopedHandle process_;
};

// ---- Keys from the X server ----

// One xdotool that reads its commands from a named pipe of the X side's file system (a Unix
// program started from here does not get a Windows pipe as its input), so that each key costs a
// line written, not a process started.
class Xdotool {
 public:
  Xdotool() {
    const std::string unixPath = "/tmp/pellix-key-bench-" + std::to_string(GetCurrentProcessId());
    std::string command = "/bin/sh -c \"rm -f " + unixPath + "; mkfifo " + unixPath +
                          " && /usr/bin/xdotool - < " + unixPath + "; rm -f " + unixPath + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return;
    }
    win::ScopedHandle thread(process.hThread), owner(process.hProcess);
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    // Opening for writing waits for xdotool to open it for reading.
    for (int i = 0; i < 100 && !write_; ++i) {
      HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) write_.reset(file);
      if (!write_) Sleep(50);  // not made yet
    }
  }
  // The end of its input ends it.
  ~Xdotool() = default;
  Xdotool(const Xdotool&) = delete;
  Xdotool& operator=(const Xdotool&) = delete;
  bool running() const { return static_cast<bool>(write_); }
  bool send(const char* line) {
    DWORD written = 0;
    const DWORD length = static_cast<DWORD>(strlen(line));
    return write_ && WriteFile(write_.get(), line, length, &written, nullptr) && written == length;
  }

 private:
  win::ScopedHandle write_;
};

// ---- The engine ----

class SharingEngine {
 public:
  SharingEngine() : driver_(linkedExports()) {
    driver_.setObserver([this](const uint8_t* data, size_t length) {
      if (length > 0 && data[0] == VGP_SCREEN_DATA) {
        ++screenMessages_;
        screenBytes_ += length;
      }
    });
    startSharingDesktop(driver_);
  }
  ~SharingEngine() { driver_.stop(); }
  SharingEngine(const SharingEngine&) = delete;
  SharingEngine& operator=(const SharingEngine&) = delete;
  bool sharing() {
    CoordinatorLock lock;
    return coordinatorParts().isHostingStarted();
  }
  void drop() { driver_.clearPackets(); }
  // What the engine did since the last call: screen-data messages and bytes, ticks and the time
  // spent in them.
  std::string activitySince(double* sinceMs) {
    const double now = benchNowMs();
    TickPhases phases;
    {
      CoordinatorLock lock;
      phases = coordinatorParts().outputManager()->tickPhases();
    }
    char text[200];
    const double seconds = (now - *sinceMs) / 1000.0;
    snprintf(text, sizeof(text),
             "engine: %.1f screen-data messages/s, %.1f MB/s, %.1f ticks/s, busy in ticks %.0f %%",
             static_cast<double>(screenMessages_ - lastMessages_) / seconds,
             static_cast<double>(screenBytes_ - lastBytes_) / seconds / 1e6,
             static_cast<double>(phases.ticks - lastPhases_.ticks) / seconds,
             (phases.tickUs - lastPhases_.tickUs) / 10.0 / (now - *sinceMs));
    lastMessages_ = screenMessages_;
    lastBytes_ = screenBytes_;
    lastPhases_ = phases;
    *sinceMs = now;
    return text;
  }

 private:
  HostDriver driver_;
  // Written on the engine's thread, read between rounds.
  std::atomic<long> screenMessages_{0};
  std::atomic<long long> screenBytes_{0};
  long lastMessages_ = 0;
  long long lastBytes_ = 0;
  TickPhases lastPhases_;
};

// ---- Measuring ----

LRESULT textLength(HWND edit) {
  DWORD_PTR length = 0;
  SendMessageTimeoutA(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length);
  return static_cast<LRESULT>(length);
}

struct Figures {
  std::vector<double> samples;
  int lost = 0;
};

// rounds keys, each timed from the line written to xdotool until notepad's text grew; a pause
// of 30-90 ms between keys, so that they fall at every phase of the engine's tick.
Figures measure(Xdotool& xdotool, HWND edit, int rounds, SharingEngine* engine) {
  Figures figures;
  srand(7);
  for (int i = 0; i < rounds; ++i) {
    if (i % 50 == 0) SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    const LRESULT before = textLength(edit);
    const double sent = benchNowMs();
    xdotool.send("key a\n");
    double changed = -1;
    while (benchNowMs() - sent < kKeyTimeoutMs) {
      if (textLength(edit) != before) {
        changed = benchNowMs();
        break;
      }
      Sleep(1);
    }
    if (changed < 0) {
      ++figures.lost;
    } else {
      figures.samples.push_back(changed - sent);
    }
    if (engine) engine->drop();
    Sleep(30 + static_cast<DWORD>(rand() % 61));
  }
  return figures;
}

void print(const char* situation, Figures figures) {
  std::vector<double>& s = figures.samples;
  if (s.empty()) {
    printf("  %-48s no key arrived (%d lost)\n", situation, figures.lost);
    return;
  }
  std::sort(s.begin(), s.end());
  printf("  %-48s median %6.1f ms  p95 %6.1f ms  max %6.1f ms  (%zu keys, %d lost)\n", situation,
         s[s.size() / 2], s[s.size() * 95 / 100], s.back(), s.size(), figures.lost);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--painter") == 0) return runPainter();
  const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
  printf("local key into notepad, screen %dx%d, %d keys per situation\n",
         GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), rounds);

  Painter painter;
  Notepad notepad;
  HWND edit =
      notepad.window() ? FindWindowExA(notepad.window(), nullptr, "Edit", nullptr) : nullptr;
  if (!painter.running() || !edit) {
    printf("no painter or no notepad\n");
    return 1;
  }
  SetWindowPos(notepad.window(), HWND_TOP, 200, 150, 640, 400, SWP_SHOWWINDOW);
  SetForegroundWindow(notepad.window());
  Xdotool xdotool;
  if (!xdotool.running()) {
    printf("xdotool did not start\n");
    return 1;
  }
  // The key must reach notepad before anything is timed.
  Figures warmUp = measure(xdotool, edit, 5, nullptr);
  if (warmUp.samples.empty()) {
    printf("keys from xdotool do not reach notepad\n");
    return 1;
  }

  print("1. no engine, still desktop", measure(xdotool, edit, rounds, nullptr));
  painter.repaint(true);
  print("2. no engine, desktop repainting", measure(xdotool, edit, rounds, nullptr));
  painter.repaint(false);
  {
    SharingEngine engine;
    for (int i = 0; i < 100 && !engine.sharing(); ++i) Sleep(30);
    if (!engine.sharing()) {
      printf("the engine does not share\n");
      return 1;
    }
    Sleep(2000);  // the first full screen goes out
    double since = benchNowMs();
    engine.activitySince(&since);
    print("3. engine sharing the still desktop", measure(xdotool, edit, rounds, &engine));
    printf("     %s\n", engine.activitySince(&since).c_str());
    painter.repaint(true);
    Sleep(1000);
    engine.activitySince(&since);
    print("4. engine sharing the desktop repainting", measure(xdotool, edit, rounds, &engine));
    printf("     %s\n", engine.activitySince(&since).c_str());
    painter.repaint(false);
  }
  return 0;
}
