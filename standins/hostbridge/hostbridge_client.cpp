// The main job: plays the Java meeting client. Loads host.dll beside it, launches the engine,
// connects, starts a real application (Wine's notepad by default), shares it, and prints every
// VGP message the viewers would receive until the time is up; then shuts the engine down.
// usage: hostbridge_client [--seconds N] [--app program.exe]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"

namespace {

// Runs one sharing session from start to end and prints what the host sends. main launches the
// engine through HostDriver, reports a connection, starts the application and polls findWindowOf,
// which walks the top-level windows for a visible, titled one of that process. It then shares that
// window and calls printNew every 100 ms until the time is up. The engine is stopped before the
// last printNew and before the traces are read, so output from the shutdown is included.
HWND findWindowOf(DWORD processId) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == processId && IsWindowVisible(w) && GetWindowTextLengthA(w) > 0) return w;
  }
  return nullptr;
}

// The caller keeps printed between calls as the index of the next packet to show: with 3 printed
// and 5 in the list, packets 3 and 4 are written and printed becomes 5.
void printNew(HostDriver& driver, size_t& printed, DWORD start) {
  std::vector<HostDriver::Packet> packets = driver.packets();
  for (; printed < packets.size(); ++printed) {
    const HostDriver::Packet& p = packets[printed];
    printf("%6.2fs  %s\n", (GetTickCount() - start) / 1000.0,
           describeVgpMessage(p.data(), p.size()).c_str());
  }
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  std::string app = "notepad.exe";
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value falls through to the usage text and exit code 2.
    if (!strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--app") && i + 1 < argc) {
      app = argv[++i];
    } else {
      fprintf(stderr, "usage: hostbridge_client [--seconds N] [--app program.exe]\n");
      return 2;
    }
  }
  // atoi yields 0 for text that is no number, so such input runs for one second.
  if (seconds < 1) seconds = 1;

  HMODULE host = LoadLibraryA("host.dll");
  HostExports exports;
  if (!exports.resolve(host)) {
    fprintf(stderr, "host.dll or one of its exports is missing\n");
    return 1;
  }
  // The clock starts before the engine does, so startup uses up part of --seconds.
  const DWORD start = GetTickCount();
  HostDriver driver(exports);
  driver.launch();
  driver.start(1);
  if (!driver.waitForEngine()) {
    fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  printf("engine running; connecting\n");
  exports.NotifyBandwidth(20000);
  exports.NotifyConnectionStatus(kConnected, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::string command = app;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    fprintf(stderr, "cannot start %s (error %lu)\n", app.c_str(), GetLastError());
    driver.stop();
    return 1;
  }
  WaitForInputIdle(process.hProcess, 5000);
  HWND window = nullptr;
  // The process can be idle before its window shows, so this polls for up to 200 * 25 ms = 5
  // seconds more.
  for (int i = 0; i < 200 && !window; ++i) {
    window = findWindowOf(process.dwProcessId);
    if (!window) Sleep(25);
  }
  int status = 0;
  if (!window) {
    fprintf(stderr, "%s showed no window\n", app.c_str());
    status = 1;
  } else {
    char title[128] = {};
    GetWindowTextA(window, title, sizeof(title));
    bool shared = exports.GetHCHandle()->shareApp(window, true);
    printf("sharing \"%s\" (window 0x%lx): %s\n", title,
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)),
           shared ? "accepted" : "refused");
    if (!shared) status = 1;
  }

  size_t printed = 0;
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
  while (GetTickCount() - start < static_cast<DWORD>(seconds) * 1000) {
    printNew(driver, printed, start);
    Sleep(100);
  }
  printf("time is up; shutting down\n");
  bool stopped = driver.stop();
  printNew(driver, printed, start);
  printf("engine %s; %zu messages in all\n", stopped ? "ended" : "DID NOT END", printed);
  for (int i = 0; i < HB_TraceCount(); ++i) {
    char text[256];
    HB_TraceText(i, text, sizeof(text));
    printf("trace: %s\n", text);
  }
  TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  FreeLibrary(host);
  // An engine that did not end gives 1 even if sharing went well.
  return stopped ? status : 1;
}
