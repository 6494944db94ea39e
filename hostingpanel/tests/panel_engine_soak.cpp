// The real host.dll with the real HostingPanel.dll beside it, started and ended over and over as
// the meeting client does: every new engine must start sharing notepad, giving the viewers the
// host identifier and a task list that names it.
//
//   panel_engine_soak [--reconnects N] [--lifecycles N] [--deadline MS] [--verbose]
//
// Reconnect cycles: connected, notepad shared, status 1 (disconnected) ends the engine, and the
// client's next GetPacket builds a new one (the parameters handed over again first, so that it
// has its panel). Lifecycles: Launch, connected, notepad shared, ShutDown, each with a client
// thread of its own. The connection is reported at a different moment of each engine's start.
// Every engine must also have the panel's menu window. Prints the figures of each kind; the exit
// code is the number of failed cycles (capped at 100).
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
#include "test_windows.h"

namespace {

// Which cycle a process-ending abort (in any module of the process) came in.
const char* volatile sKind = "start";
volatile int sCycle = 0;

constexpr uint8_t kHostIdentifier = 0x44;
// Memory is measured from the engine after these on (what is made once per process is made).
constexpr int kWarmUpCycles = 9;
// What each engine may leave behind on the heap, on average: a few records of the settings
// store and Wine's own caches, not a module's worth.
constexpr double kHeapGrowthLimit = 8 * 1024;
constexpr uint8_t kTaskList = 0x45;

struct Options {
  int reconnects = 1000;
  int lifecycles = 100;
  DWORD deadlineMs = 3000;  // from the share to the task list
  bool verbose = false;
};

struct Figures {
  std::vector<DWORD> startMs;     // GetPacket building the engine until its window answers
  std::vector<DWORD> taskListMs;  // the share until the task list naming notepad
  std::vector<DWORD> endMs;       // status 1 or ShutDown until GetPacket returns -1
  int failed = 0;                 // cycles
  int lastFailedCycle = -1;
  std::map<std::string, int> reports;  // error reports of the cycles that delivered
};

bool names(const HostDriver::Packet& p, const std::string& title) {
  return p.size() > 1 && p[0] == kTaskList &&
         std::search(p.begin(), p.end(), title.begin(), title.end()) != p.end();
}

// Waits for the packets one engine must give once sharing starts; says what is missing.
std::string waitForSharing(HostDriver& driver, const std::string& title, DWORD deadlineMs,
                           DWORD* elapsed) {
  const DWORD start = GetTickCount();
  bool identifier = false, taskList = false;
  driver.waitFor(
      [&](const std::vector<HostDriver::Packet>& packets) {
        for (const HostDriver::Packet& p : packets) {
          identifier = identifier || (!p.empty() && p[0] == kHostIdentifier);
          taskList = taskList || names(p, title);
        }
        return identifier && taskList;
      },
      deadlineMs);
  *elapsed = GetTickCount() - start;
  if (identifier && taskList) return {};
  return std::string(identifier ? "" : "no host identifier ") + (taskList ? "" : "no task list");
}

bool waitForEnd(HostDriver& driver, int endedBefore, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (driver.endedCount() == endedBefore) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(2);
  }
  return true;
}

// The meeting client reports the connection whenever the meeting connects, whether the engine
// is still being built or not: each cycle reports it at another moment of the engine's start,
// spread over the last third of the time the previous start took (where the engine becomes
// reachable) and a little beyond, and now and then at once.
DWORD connectionDelayMs(int cycle, const Figures& figures) {
  const DWORD lastStart = figures.startMs.empty() ? 100 : figures.startMs.back();
  const int step = cycle * 37 % 53;  // 0 .. 52
  if (step == 0) return 0;
  return lastStart * static_cast<DWORD>(60 + step) / 100;
}

// Waits for a new engine until its window answers, reporting the connection `delayMs` after
// `since` on the way. The previous engine, if any, has ended: its coordinator is gone (a new one
// may well take the same address).
bool startEngine(const HostExports& exports, DWORD since, DWORD delayMs, DWORD timeoutMs) {
  bool connected = false;
  HCHIInterface* coordinator = nullptr;
  for (;;) {
    const DWORD elapsed = GetTickCount() - since;
    if (!connected && elapsed >= delayMs) {
      exports.NotifyConnectionStatus(kConnected, 0);
      connected = true;
    }
    if (connected && (coordinator = exports.GetHCHandle()) != nullptr) break;
    if (elapsed > timeoutMs) return false;
    Sleep(0);
  }
  DWORD_PTR result = 0;
  const DWORD left = timeoutMs - std::min(timeoutMs, GetTickCount() - since);
  return SendMessageTimeoutA(coordinator->getHwnd(), WM_NULL, 0, 0, SMTO_NORMAL, left + 1,
                             &result) != 0;
}

// Shares the window as the user would once the meeting is connected: the engine takes the
// connection report on its own thread, so a share right after it may still be refused.
bool share(const HostExports& exports, HWND window) {
  const DWORD start = GetTickCount();
  while (!exports.GetHCHandle()->shareApp(window, true)) {
    if (GetTickCount() - start > 2000) return false;
    Sleep(5);
  }
  return true;
}

// The panel's menu thread has its window (the engine waits for it while it starts).
BOOL CALLBACK listWindow(HWND w, LPARAM) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  char cls[128] = {};
  GetClassNameA(w, cls, sizeof cls);
  printf("  window %p class %s thread %lu visible %d\n", (void*)w, cls, tid, IsWindowVisible(w));
  return TRUE;
}
bool menuWindowUp() {
  for (int i = 0; i < 100; ++i) {
    if (FindWindowA("ZELT Hosting Menu", nullptr)) return true;
    Sleep(10);
  }
  EnumWindows(listWindow, 0);
  return false;
}

// The error reports the engines sent to the meeting client since the last call.
std::vector<std::string> takeReports() {
  std::vector<std::string> reports;
  for (int i = 0; i < HB_TraceCount(); ++i) {
    char text[512] = {};
    HB_TraceText(i, text, sizeof(text));
    reports.push_back(text);
  }
  HB_ClearTraces();
  return reports;
}

// What the engines so far have left in the process, for the progress lines.
std::string leftovers() {
  const DWORD tls = TlsAlloc();
  TlsFree(tls);
  char text[128];
  snprintf(text, sizeof(text), "(lowest free TLS index %lu, heap bytes %zu)",
           static_cast<unsigned long>(tls), heapBytesInUse());
  return text;
}

void onAbort(int) {
  printf("ABORT during %s %d\n", sKind, sCycle);
  fflush(stdout);
}

void fail(Figures& figures, const char* kind, int cycle, const std::string& what) {
  if (figures.lastFailedCycle != cycle) ++figures.failed;
  figures.lastFailedCycle = cycle;
  printf("FAIL %s %d: %s\n", kind, cycle, what.c_str());
  for (const std::string& report : takeReports()) printf("  reported: %s\n", report.c_str());
  fflush(stdout);
}

// What each engine must do once connected: share notepad, give the viewers the host identifier
// and the task list in time, and have its panel's menu window.
void shareAndCheck(const HostExports& exports, HostDriver& driver, HWND notepad,
                   const std::string& title, const Options& options, Figures& figures,
                   const char* kind, int cycle) {
  if (!share(exports, notepad)) fail(figures, kind, cycle, "share refused");
  DWORD elapsed = 0;
  std::string missing = waitForSharing(driver, title, options.deadlineMs, &elapsed);
  if (missing.empty()) {
    figures.taskListMs.push_back(elapsed);
  } else {
    fail(figures, kind, cycle, missing);
  }
  if (!menuWindowUp()) fail(figures, kind, cycle, "the panel has no menu window");
}

void reconnectCycles(const HostExports& exports, HWND notepad, const std::string& title,
                     const Options& options, Figures& figures) {
  HostDriver driver(exports);
  driver.launch();
  // The engine drops its parameters when it ends: the client hands them over again before its
  // next GetPacket builds the next engine, so that each one has its panel.
  driver.setRestartHook([&driver] { driver.setConferenceParameters(); });
  driver.start(1, {}, /*restart=*/true);
  driver.clearPackets();
  DWORD ended = GetTickCount();  // the client's GetPacket builds an engine from here
  size_t heapAfterWarmUp = 0;
  for (int cycle = 0; cycle < options.reconnects; ++cycle) {
    sKind = "reconnect";
    sCycle = cycle;
    DWORD t0 = ended;
    if (!startEngine(exports, ended, connectionDelayMs(cycle, figures), 30000)) {
      fail(figures, "reconnect", cycle, "the engine did not start within 30 s");
      break;
    }
    figures.startMs.push_back(GetTickCount() - t0);
    shareAndCheck(exports, driver, notepad, title, options, figures, "reconnect", cycle);
    const int endedCount = driver.endedCount();
    driver.clearPackets();
    t0 = GetTickCount();
    exports.NotifyConnectionStatus(kDisconnected, 0);
    if (!waitForEnd(driver, endedCount, 5000)) {
      fail(figures, "reconnect", cycle, "status 1 did not end the engine within 5 s");
      exports.ShutDown();  // so that the soak goes on
      if (!waitForEnd(driver, endedCount, 30000)) break;
    }
    ended = GetTickCount();
    figures.endMs.push_back(ended - t0);
    for (const std::string& report : takeReports()) ++figures.reports[report];
    if (cycle == kWarmUpCycles) heapAfterWarmUp = heapBytesInUse();
    if (options.verbose || (cycle + 1) % 100 == 0) {
      printf("reconnect %d done %s\n", cycle + 1, leftovers().c_str());
    }
  }
  if (options.reconnects > kWarmUpCycles + 1) {
    const double perEngine =
        (static_cast<double>(heapBytesInUse()) - static_cast<double>(heapAfterWarmUp)) /
        (options.reconnects - kWarmUpCycles - 1);
    printf("heap: %.0f bytes more for each engine after the first %d\n", perEngine,
           kWarmUpCycles + 1);
    if (perEngine > kHeapGrowthLimit) {
      fail(figures, "reconnect", options.reconnects, "memory grows with every engine");
    }
  }
  // The client's GetPacket has built the next engine meanwhile; ShutDown ends it.
  if (!startEngine(exports, ended, 0, 30000) || !driver.stop(30000)) {
    fail(figures, "reconnect", options.reconnects, "the last engine did not shut down");
  }
}

void lifecycles(const HostExports& exports, HWND notepad, const std::string& title,
                const Options& options, Figures& figures) {
  for (int cycle = 0; cycle < options.lifecycles; ++cycle) {
    sKind = "lifecycle";
    sCycle = cycle;
    HostDriver driver(exports);
    driver.launch();
    DWORD t0 = GetTickCount();
    driver.start(1);
    if (!startEngine(exports, t0, connectionDelayMs(cycle, figures), 30000)) {
      fail(figures, "lifecycle", cycle, "the engine did not start within 30 s");
      driver.detach(30000);
      break;
    }
    figures.startMs.push_back(GetTickCount() - t0);
    shareAndCheck(exports, driver, notepad, title, options, figures, "lifecycle", cycle);
    t0 = GetTickCount();
    if (!driver.stop(30000)) {
      fail(figures, "lifecycle", cycle, "ShutDown did not end the engine within 30 s");
      break;
    }
    figures.endMs.push_back(GetTickCount() - t0);
    for (const std::string& report : takeReports()) ++figures.reports[report];
    if (options.verbose || (cycle + 1) % 25 == 0) {
      printf("lifecycle %d done %s\n", cycle + 1, leftovers().c_str());
    }
  }
}

void printFigure(const char* name, std::vector<DWORD> values) {
  if (values.empty()) {
    printf("  %-24s none\n", name);
    return;
  }
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[static_cast<size_t>(q * (values.size() - 1))]; };
  printf("  %-24s median %4lu ms, p95 %4lu ms, max %4lu ms\n", name,
         static_cast<unsigned long>(at(0.5)), static_cast<unsigned long>(at(0.95)),
         static_cast<unsigned long>(values.back()));
}

void printFigures(const char* kind, int cycles, const Figures& f) {
  printf("%s: %d cycles, %d failed\n", kind, cycles, f.failed);
  printFigure("engine start", f.startMs);
  printFigure("share to task list", f.taskListMs);
  printFigure("end of the engine", f.endMs);
  for (const auto& [text, count] : f.reports)
    printf("  %d times reported: %s\n", count, text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    auto number = [&](int fallback) { return i + 1 < argc ? atoi(argv[++i]) : fallback; };
    if (!strcmp(argv[i], "--reconnects")) {
      options.reconnects = std::max(0, number(options.reconnects));
    } else if (!strcmp(argv[i], "--lifecycles")) {
      options.lifecycles = std::max(0, number(options.lifecycles));
    } else if (!strcmp(argv[i], "--deadline")) {
      options.deadlineMs = static_cast<DWORD>(std::max(1, number(3000)));
    } else if (!strcmp(argv[i], "--verbose")) {
      options.verbose = true;
    } else {
      fprintf(stderr,
              "usage: panel_engine_soak [--reconnects N] [--lifecycles N] [--deadline MS] "
              "[--verbose]\n");
      return 2;
    }
  }
  setvbuf(stdout, nullptr, _IONBF, 0);  // every line out at once, whatever ends the process
  signal(SIGABRT, onAbort);

  Notepad notepad;
  if (!notepad.window()) {
    printf("FAIL: notepad did not start\n");
    return 1;
  }
  char title[64] = {};
  GetWindowTextA(notepad.window(), title, sizeof(title));
  HMODULE host = LoadLibraryA("host.dll");
  HostExports exports;
  if (!exports.resolve(host)) {
    printf("FAIL: host.dll or one of its exports is missing\n");
    return 1;
  }

  Figures reconnect, lifecycle;
  const DWORD start = GetTickCount();
  reconnectCycles(exports, notepad.window(), title, options, reconnect);
  lifecycles(exports, notepad.window(), title, options, lifecycle);
  printFigures("reconnect cycles", options.reconnects, reconnect);
  printFigures("lifecycles", options.lifecycles, lifecycle);
  printf("%.1f s in all\n", (GetTickCount() - start) / 1000.0);
  const int failed = reconnect.failed + lifecycle.failed;
  const int cycles = options.reconnects + options.lifecycles;
  printf("%d of %d cycles delivered the host identifier and the task list\n", cycles - failed,
         cycles);
  return std::min(failed, 100);
}
