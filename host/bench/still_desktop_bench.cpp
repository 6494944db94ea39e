// The engine sharing the whole desktop while nothing on it changes (Wine's notepad open), with
// window events and without them (every change check enumerates then): writes the window
// enumerations made over the still period into two files that mark its start and end, so that
// tools/still-bench.sh reads the CPU of this process, the wineserver and the X server from /proc
// meanwhile. (A Wine process cannot read its own counters: Wine opens files in the wineserver,
// for which /proc/self is the wineserver.) Asserts nothing.
// usage: still_desktop_bench.exe events|no-events SECONDS MARKER_FOLDER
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

void writeMarker(const char* folder, const char* name, int enumerations, bool hooked) {
  char path[MAX_PATH];
  snprintf(path, sizeof(path), "%s\\%s", folder, name);
  if (FILE* f = fopen(path, "w")) {
    fprintf(f, "%d %s\n", enumerations, hooked ? "events" : "no-events");
    fclose(f);
  }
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
  if (argc < 4) {
    fprintf(stderr, "usage: %s events|no-events SECONDS MARKER_FOLDER\n", argv[0]);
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
  auto hooked = [] {
    CoordinatorLock lock;
    return coordinatorParts().hasWindowEvents();
  };
  writeMarker(argv[3], "start", enumerations(), hooked());
  for (int i = 0; i < seconds * 10; ++i) {
    Sleep(100);
    driver.clearPackets();
  }
  writeMarker(argv[3], "end", enumerations(), hooked());
  Sleep(1000);  // the script reads the counters before the engine ends
  driver.stop();
  return 0;
}
