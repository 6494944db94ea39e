// What the pointer tracker's own timer costs on a still screen: the engine shares the whole
// desktop (nothing on it changes, the pointer stands still over it), and the CPU time of this
// process and of the wineserver (every platform call of a tick is a request to it) is taken over
// spells with the tracker's timer running and stopped, in turns. Also the time of one still tick.
// Run by hand:
//   tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe --
//     tools/wine-exec build/x64/wineprefix build/x64/bin/pointer_timer_bench.exe [seconds]
//   (one command; seconds per spell, 20 by default)
// Prints figures; asserts nothing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_session.h"
#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "screen/hosting_output_manager.h"

namespace {

// User plus system time of a Linux process in ms, from its /proc stat (Wine reports no process
// times of its own); -1 when it cannot be read. Not "self": the wineserver opens files for its
// clients, so that would be its own.
double linuxCpuMs(const std::string& process) {
  FILE* stat = fopen(("Z:\\proc\\" + process + "\\stat").c_str(), "r");
  if (!stat) return -1;
  char text[1024] = {};
  const size_t n = fread(text, 1, sizeof(text) - 1, stat);
  fclose(stat);
  const char* end = n ? strrchr(text, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  // After the name: state and ten more fields, then user and system time in 1/100 s.
  if (!end || sscanf(end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                     &system) != 2) {
    return -1;
  }
  return 10.0 * static_cast<double>(user + system);
}

// Whether a Linux process's environment holds this text (one NUL-ended entry).
bool environmentHolds(const std::string& process, const std::string& entry) {
  FILE* file = fopen(("Z:\\proc\\" + process + "\\environ").c_str(), "rb");
  if (!file) return false;
  std::string environment;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;) environment.append(buffer, n);
  fclose(file);
  return environment.find(std::string(1, '\0') + entry + '\0') != std::string::npos ||
         environment.rfind(entry + '\0', 0) == 0;
}

// The process number of this session's process whose name starts with prefix: the one started
// for this Wine prefix (other sessions run on the same machine).
std::string findSessionProcess(const char* prefix) {
  char winePrefix[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("WINEPREFIX", winePrefix, sizeof(winePrefix))) return "";
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
  std::string found;
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    if (entry.cFileName[0] < '0' || entry.cFileName[0] > '9') continue;
    FILE* comm = fopen((std::string("Z:\\proc\\") + entry.cFileName + "\\comm").c_str(), "r");
    if (!comm) continue;
    char name[64] = {};
    const bool named =
        fgets(name, sizeof(name), comm) && strncmp(name, prefix, strlen(prefix)) == 0;
    fclose(comm);
    if (named && environmentHolds(entry.cFileName, std::string("WINEPREFIX=") + winePrefix)) {
      found = entry.cFileName;
    }
  } while (found.empty() && FindNextFileA(find, &entry));
  FindClose(find);
  return found;
}

void setPointerTimer(bool running) {
  CoordinatorLock lock;
  HostedMousePointer& pointer = coordinatorParts().outputManager()->mousePointer();
  running ? pointer.notifyHostingStarted() : pointer.notifyHostingStopped();
}

struct Spell {
  double processMs, serverMs, displayMs, wallMs;
};

Spell measureSpell(HostDriver& driver, const std::string& self, const std::string& server,
                   const std::string& display, int seconds) {
  const double p0 = linuxCpuMs(self), s0 = linuxCpuMs(server), d0 = linuxCpuMs(display);
  const double t0 = benchNowMs();
  for (int i = 0; i < seconds * 10; ++i) {
    Sleep(100);
    driver.clearPackets();
  }
  return {linuxCpuMs(self) - p0, linuxCpuMs(server) - s0, linuxCpuMs(display) - d0,
          benchNowMs() - t0};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
  // The platform names this process after its executable, cut to 15 characters.
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof(path));
  const char* base = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
  const std::string self = findSessionProcess(std::string(base).substr(0, 15).c_str());
  const std::string server = findSessionProcess("wineserver");
  const std::string display = findSessionProcess("Xvfb");
  HostDriver driver(linkedExports());
  if (!startSharingDesktop(driver)) {
    printf("the engine did not start\n");
    return 1;
  }
  SetCursorPos(300, 200);
  Sleep(3000);  // the first full screen and the pointer's shape go out
  {
    CoordinatorLock lock;
    if (!coordinatorParts().isHostingStarted()) {
      printf("the engine does not share\n");
      return 1;
    }
    printf(
        "still desktop %dx%d shared; pointer period %d ms; process %s, wineserver %s, X server "
        "%s\n",
        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
        coordinatorParts().outputManager()->mousePointer().timerPeriod(),
        self.empty() ? "not found" : self.c_str(), server.empty() ? "not found" : server.c_str(),
        display.empty() ? "not found" : display.c_str());
  }

  // Spells in turns, so that a drift of the machine's load falls on both.
  Spell on{}, off{};
  for (int turn = 0; turn < 3; ++turn) {
    for (bool running : {true, false}) {
      setPointerTimer(running);
      const Spell s = measureSpell(driver, self, server, display, seconds);
      Spell& sum = running ? on : off;
      sum.processMs += s.processMs;
      sum.serverMs += s.serverMs;
      sum.displayMs += s.displayMs;
      sum.wallMs += s.wallMs;
    }
  }
  setPointerTimer(true);
  auto perMinute = [](double ms, const Spell& s) { return ms * 60000.0 / s.wallMs; };
  printf("CPU ms per minute          engine process  wineserver  X server\n");
  printf("  pointer timer running    %14.0f  %10.0f  %8.0f\n", perMinute(on.processMs, on),
         perMinute(on.serverMs, on), perMinute(on.displayMs, on));
  printf("  pointer timer stopped    %14.0f  %10.0f  %8.0f\n", perMinute(off.processMs, off),
         perMinute(off.serverMs, off), perMinute(off.displayMs, off));
  printf("  the timer's share        %14.0f  %10.0f  %8.0f\n",
         perMinute(on.processMs, on) - perMinute(off.processMs, off),
         perMinute(on.serverMs, on) - perMinute(off.serverMs, off),
         perMinute(on.displayMs, on) - perMinute(off.displayMs, off));

  // One still tick, called directly.
  constexpr int kTicks = 4000;
  std::vector<double> ticks;
  double tickCpu = 0, tickServerCpu = 0;
  {
    CoordinatorLock lock;
    HostedMousePointer& pointer = coordinatorParts().outputManager()->mousePointer();
    pointer.timerCallback();
    const double p0 = linuxCpuMs(self), s0 = linuxCpuMs(server);
    for (int i = 0; i < kTicks; ++i) {
      const double t0 = benchNowMs();
      pointer.timerCallback();
      ticks.push_back(benchNowMs() - t0);
    }
    tickCpu = (linuxCpuMs(self) - p0) / kTicks;
    tickServerCpu = (linuxCpuMs(server) - s0) / kTicks;
  }
  std::sort(ticks.begin(), ticks.end());
  printf(
      "one still tick, called directly: median %.3f ms, p95 %.3f ms; CPU %.3f ms in the process, "
      "%.3f ms in the wineserver\n",
      ticks[ticks.size() / 2], ticks[ticks.size() * 95 / 100], tickCpu, tickServerCpu);
  driver.stop();
  return 0;
}
