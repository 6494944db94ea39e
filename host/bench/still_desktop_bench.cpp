// The engine sharing the whole desktop while nothing on it changes (Wine's notepad open): the
// window enumerations and the CPU of the engine's process, the wineserver and the X server over
// a still minute, with window events and without them (every change check enumerates then).
// Run by tools/still-bench.sh on a 1920x1080x24 display; prints a table, asserts nothing.
// usage: still_desktop_bench.exe events|no-events SECONDS WINESERVER_PID XSERVER_PID
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../tests/linked_exports.h"
#include "../tests/test_windows.h"
#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"

namespace {

// CPU seconds of a Linux process (user and system time), read through Wine's Z: drive.
double cpuSeconds(const char* pid) {
  char path[64];
  snprintf(path, sizeof(path), "Z:\\proc\\%s\\stat", pid);
  FILE* stat = fopen(path, "r");
  if (!stat) return 0;
  char text[1024] = {};
  size_t n = fread(text, 1, sizeof(text) - 1, stat);
  fclose(stat);
  const char* p = n ? strrchr(text, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  if (!p ||
      sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / 100.0;
}

void launch(HostDriver& driver, const char* depth) {
  LaunchTexts texts;
  // GCC 12 at -O3 takes the short literal's copy for a read of unset bytes (a false warning).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  texts[17] = depth;
#pragma GCC diagnostic pop
  driver.launch(texts);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s events|no-events SECONDS WINESERVER_PID XSERVER_PID\n", argv[0]);
    return 2;
  }
  const bool events = strcmp(argv[1], "events") == 0;
  const int seconds = atoi(argv[2]);
  if (seconds <= 0) return 2;
  Notepad notepad;
  HostDriver driver(linkedExports());
  launch(driver, "24");  // 24-bit output, as in the peer benchmark
  NotifyBandwidth(20000);
  driver.start(1);
  driver.waitForEngine();
  if (!events) {
    CoordinatorLock lock;
    coordinatorParts().refuseWindowEvents();
  }
  NotifyConnectionStatus(kConnected, 0);
  Sleep(300);  // a share asked for before the status is handled is refused
  ExternalRequest(HCM_SHARE_DESKTOP, 0);
  Sleep(4000);  // the first picture goes out
  driver.clearPackets();
  auto enumerations = [] {
    CoordinatorLock lock;
    return coordinatorParts().windowTracker()->enumerationCount();
  };
  const int enumerations0 = enumerations();
  const double engine0 = cpuSeconds("self"), server0 = cpuSeconds(argv[3]),
               x0 = cpuSeconds(argv[4]);
  for (int i = 0; i < seconds * 10; ++i) {
    Sleep(100);
    driver.clearPackets();
  }
  const double perMinute = 60.0 / seconds;
  bool hooked = false;
  {
    CoordinatorLock lock;
    hooked = coordinatorParts().hasWindowEvents();
  }
  printf("| %-9s | %5.0f | %6.3f | %6.3f | %6.3f |\n", hooked ? "events" : "no events",
         (enumerations() - enumerations0) * perMinute, (cpuSeconds("self") - engine0) * perMinute,
         (cpuSeconds(argv[3]) - server0) * perMinute, (cpuSeconds(argv[4]) - x0) * perMinute);
  driver.stop();
  return 0;
}
