// The main job: plays the Java meeting client. Loads host.dll beside it, launches the engine,
// reports a bandwidth and connects, starts a real application (Wine's notepad by default), types
// some text into it, shares it, and prints every VGP message the viewers receive. Every message
// is also played into a viewer of our own and recorded (4-byte big-endian length, then the
// bytes) so other viewers can replay it. Once the picture has settled the viewer's shared pixels
// are compared with the screen's; then the application's text changes while shared and the
// comparison is made again. The pointer is then moved over notepad and out of it (its position
// and shape messages are printed), and a scripted viewer takes remote control (permitted by the
// engine's registry setting), clicks into notepad and types a line through PutPacket; notepad's
// text and the viewer's picture show that it arrived. At the end the engine is shut down.
// With --live the run also serves live viewers in a browser (see live_viewers.h) until the time is
// up; --no-script leaves out the scripted checks, --desktop shares the whole desktop instead.
// usage: hostbridge_client [--seconds N] [--app program.exe] [--record stream.vgp]
//                          [--depth 8|24] [--bandwidth N] [--screenshot unix-path]
//                          [--live PORT] [--web FOLDER] [--commands] [--backlog BYTES]
//                          [--no-script] [--desktop]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../settings/registry_names.h"
#include "../../settings/registry_store.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
#include "live_viewers.h"
#include "message_summary.h"
#include "viewer_messages.h"
#include "viewer_picture.h"

namespace {

HWND findWindowOf(DWORD processId) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == processId && IsWindowVisible(w) && GetWindowTextLengthA(w) > 0) return w;
  }
  return nullptr;
}

// Prints, plays and records every message not handled yet; returns the time of the last
// screen data seen.
struct Viewer {
  ViewerPicture picture;
  std::vector<uint8_t> stream;
  size_t printed = 0;
  DWORD lastScreenData = 0;
  int refused = 0;
};

void printNew(HostDriver& driver, Viewer& viewer, DWORD start) {
  for (const HostDriver::Packet& p : driver.takePackets()) {
    ++viewer.printed;
    printf("%6.2fs  %s, %zu bytes\n", (GetTickCount() - start) / 1000.0,
           describeVgpMessage(p.data(), p.size()).c_str(), p.size());
    const uint32_t n = static_cast<uint32_t>(p.size());
    const uint8_t length[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    viewer.stream.insert(viewer.stream.end(), length, length + 4);
    viewer.stream.insert(viewer.stream.end(), p.begin(), p.end());
    ViewerStatus status = viewer.picture.feed(p.data(), p.size());
    if (status != ViewerStatus::kDrawn && status != ViewerStatus::kIgnored) {
      ++viewer.refused;
      printf("         the viewer refused this message\n");
    }
    if (!p.empty() && p[0] == VGP_SCREEN_DATA) viewer.lastScreenData = GetTickCount();
  }
  fflush(stdout);
}

// Runs until no screen data came for quietMs (or maxMs passed).
void waitForQuiet(HostDriver& driver, Viewer& viewer, DWORD start, DWORD quietMs, DWORD maxMs) {
  DWORD begin = GetTickCount();
  viewer.lastScreenData = begin;
  while (GetTickCount() - begin < maxMs) {
    printNew(driver, viewer, start);
    if (GetTickCount() - viewer.lastScreenData >= quietMs) break;
    Sleep(50);
  }
}

// Shared pixels of the viewer's picture against the screen's real pixels (the X display, read
// through GDI): how many are shared, and how many of those differ.
void compareWithScreen(const ViewerPicture& picture, const char* when) {
  if (!picture.hasPicture()) {
    printf("%s: the viewer has no picture\n", when);
    return;
  }
  const int w = picture.width(), h = picture.height();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), bgra.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  long shared = 0, differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (picture.state(x, y) != ViewerPixelState::kShared) continue;
      ++shared;
      const uint8_t* s = &bgra[(static_cast<size_t>(y) * w + x) * 4];
      ViewerRgb v = picture.pixel(x, y);
      if (v.r != s[2] || v.g != s[1] || v.b != s[0]) ++differing;
    }
  }
  printf("%s: %ld hosted pixels in the viewer's picture, %ld differ from the screen\n", when,
         shared, differing);
}

// The viewer's picture as a binary PPM, and how many of its pixels are shared.
void writePicture(const ViewerPicture& picture, const std::string& path) {
  long shared = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      shared += picture.state(x, y) == ViewerPixelState::kShared;
    }
  }
  FILE* file = fopen(path.c_str(), "wb");
  bool written = file != nullptr;
  if (file) {
    fprintf(file, "P6\n%d %d\n255\n", picture.width(), picture.height());
    written = fwrite(picture.rgb().data(), 1, picture.rgb().size(), file) == picture.rgb().size();
    written = fclose(file) == 0 && written;
  }
  printf("picture: %dx%d, %ld hosted pixels, %s %s\n", picture.width(), picture.height(), shared,
         written ? "written to" : "CANNOT WRITE", path.c_str());
  fflush(stdout);
}

// Types text into the application's edit control, one character message at a time.
void typeInto(HWND window, const char* text) {
  HWND edit = FindWindowExA(window, nullptr, "Edit", nullptr);
  if (!edit) edit = window;
  for (const char* p = text; *p; ++p) {
    SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*p)), 1);
  }
}

// A screenshot of the whole X display, taken by the X server's own dump tool.
void takeScreenshot(const std::string& unixPath) {
  std::string command = "/usr/bin/xwd -root -silent -out " + unixPath;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    printf("cannot take a screenshot (error %lu)\n", GetLastError());
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Sleep(1500);  // Wine cannot wait for a Unix process: give the tool time to finish
}

// ---- The scripted viewer: remote control through PutPacket ----

class SavedSetting;
SavedSetting* sSavedRemoteControl = nullptr;  // for the Ctrl+C handler

// One of the host's settings as it was before the job changed it, put back when the job ends (on
// every way out, Ctrl+C included), so that whatever runs in this Wine prefix next starts as it
// would have.
class SavedSetting {
 public:
  SavedSetting(const char* section, const char* name)
      : path_(std::string(kSettingsRoot) + section), name_(name) {
    DWORD size = 0;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, path_.c_str(), name_.c_str(), RRF_RT_ANY, &type_, nullptr,
                     &size) == ERROR_SUCCESS) {
      data_.resize(size);
      existed_ = RegGetValueA(HKEY_LOCAL_MACHINE, path_.c_str(), name_.c_str(), RRF_RT_ANY, &type_,
                              data_.data(), &size) == ERROR_SUCCESS;
      data_.resize(size);
    }
  }
  ~SavedSetting() {
    if (sSavedRemoteControl == this) sSavedRemoteControl = nullptr;
    restore();
  }
  SavedSetting(const SavedSetting&) = delete;
  SavedSetting& operator=(const SavedSetting&) = delete;

  void restore() {
    if (InterlockedExchange(&restored_, 1)) return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return;
    if (existed_) {
      RegSetValueExA(key, name_.c_str(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
      RegDeleteValueA(key, name_.c_str());
    }
    RegCloseKey(key);
  }

 private:
  std::string path_, name_;
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
  volatile LONG restored_ = 0;
};

BOOL WINAPI restoreOnInterrupt(DWORD) {
  if (sSavedRemoteControl) sSavedRemoteControl->restore();
  return FALSE;  // and end as the interrupt would
}

// Permits remote control for the session, as the host's user would in the settings.
bool permitRemoteControl(HMODULE host) {
  using WriteBool = int (*)(const char*, const char*, int, int);
  auto write = reinterpret_cast<WriteBool>(
      reinterpret_cast<void*>(GetProcAddress(host, "COM_WriteRegistryBool")));
  return write && write("Client\\HIM", "RemoteControl", 0, 1);
}

std::string editText(HWND window) {
  HWND edit = FindWindowExA(window, nullptr, "Edit", nullptr);
  std::vector<char> text(4096);
  if (edit) SendMessageA(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

// Moves the pointer over the shared window and out of it; the tracker's messages are printed.
void movePointer(HostDriver& driver, Viewer& viewer, DWORD start, HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  const POINT points[] = {{r.left + 60, r.top + 80},
                          {(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                          {r.left + 20, r.top + 10},
                          {r.right + 40, r.bottom + 40},
                          {r.left + 80, r.bottom - 40}};
  for (const POINT& p : points) {
    SetCursorPos(p.x, p.y);
    printf("%6.2fs  pointer moved to (%ld, %ld), %s the shared window\n",
           (GetTickCount() - start) / 1000.0, p.x, p.y, PtInRect(&r, p) ? "over" : "outside");
    Sleep(700);
    printNew(driver, viewer, start);
  }
}

// Takes control, clicks below notepad's text and types line; true when notepad shows it. With
// live pages the scripted viewer's messages pass the relay's control rule like theirs.
bool viewerTypes(HostDriver& driver, LiveViewers& live, Viewer& viewer, DWORD start, HWND window,
                 const std::string& line) {
  printf("%6.2fs  the viewer asks for control\n", (GetTickCount() - start) / 1000.0);
  live.putFromOtherViewer(vgpRemoteControlRequest(kVgpTakeControl));
  Sleep(200);
  RECT edit{};
  GetWindowRect(FindWindowExA(window, nullptr, "Edit", nullptr), &edit);
  const int x = edit.left + 60, y = edit.bottom - 20;
  printf("%6.2fs  the viewer clicks at (%d, %d) and types \"%s\"\n",
         (GetTickCount() - start) / 1000.0, x, y, line.c_str());
  const uint16_t atX = static_cast<uint16_t>(x), atY = static_cast<uint16_t>(y);
  live.putFromOtherViewer(vgpMouseInput(kVgpMouseMove, atX, atY));
  live.putFromOtherViewer(vgpMouseInput(kVgpMouseLeft | kVgpMouseDown, atX, atY));
  live.putFromOtherViewer(vgpMouseInput(kVgpMouseLeft, atX, atY));
  for (char c : line) {
    live.putFromOtherViewer(vgpCharacterInput(kVgpKeyPress, static_cast<uint8_t>(c)));
    live.putFromOtherViewer(vgpCharacterInput(kVgpKeyRelease, static_cast<uint8_t>(c)));
  }
  bool arrived = false;
  for (int i = 0; i < 60 && !arrived; ++i) {
    Sleep(50);
    printNew(driver, viewer, start);
    std::string text = editText(window);
    arrived = text.size() >= line.size() &&
              text.compare(text.size() - line.size(), line.size(), line) == 0;
  }
  std::string text = editText(window);
  printf("%6.2fs  notepad's text now ends with \"%s\": the viewer's line %s\n",
         (GetTickCount() - start) / 1000.0,
         text.substr(text.size() > 60 ? text.size() - 60 : 0).c_str(),
         arrived ? "arrived" : "DID NOT ARRIVE");
  live.putFromOtherViewer(vgpRemoteControlRequest(kVgpGiveBackControl));
  printf("%6.2fs  the viewer gives control back\n", (GetTickCount() - start) / 1000.0);
  return arrived;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  std::string app = "notepad.exe";
  std::string record, screenshot;
  std::string depth = "24";
  int bandwidth = 20000;
  bool live = false, script = true, desktop = false;
  LiveViewersOptions liveOptions;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--app") && i + 1 < argc) {
      app = argv[++i];
    } else if (!strcmp(argv[i], "--record") && i + 1 < argc) {
      record = argv[++i];
    } else if (!strcmp(argv[i], "--screenshot") && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (!strcmp(argv[i], "--depth") && i + 1 < argc) {
      depth = argv[++i];
    } else if (!strcmp(argv[i], "--bandwidth") && i + 1 < argc) {
      bandwidth = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--live") && i + 1 < argc) {
      live = true;
      const long port = strtol(argv[++i], nullptr, 10);
      liveOptions.port = port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
    } else if (!strcmp(argv[i], "--web") && i + 1 < argc) {
      liveOptions.webFolder = argv[++i];
    } else if (!strcmp(argv[i], "--commands")) {
      liveOptions.commands = true;
    } else if (!strcmp(argv[i], "--backlog") && i + 1 < argc) {
      const long bytes = strtol(argv[++i], nullptr, 10);
      if (bytes >= 65536) liveOptions.backlogLimit = static_cast<size_t>(bytes);
    } else if (!strcmp(argv[i], "--no-script")) {
      script = false;
    } else if (!strcmp(argv[i], "--desktop")) {
      desktop = true;
    } else {
      fprintf(stderr,
              "usage: hostbridge_client [--seconds N] [--app program.exe] [--record file] "
              "[--depth 8|24] [--bandwidth N] [--screenshot unix-path] [--live PORT] "
              "[--web FOLDER] [--commands] [--backlog BYTES] [--no-script] [--desktop]\n");
      return 2;
    }
  }
  if (seconds < 1) seconds = 1;

  HMODULE host = LoadLibraryA("host.dll");
  HostExports exports;
  if (!exports.resolve(host)) {
    fprintf(stderr, "host.dll or one of its exports is missing\n");
    return 1;
  }
  SavedSetting savedRemoteControl(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY);
  sSavedRemoteControl = &savedRemoteControl;
  SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
  printf("remote control permitted in the settings: %s\n",
         permitRemoteControl(host) ? "yes" : "NO");
  const DWORD start = GetTickCount();
  HostDriver driver(exports);
  LiveViewers liveViewers(driver);
  if (live) {
    if (liveOptions.webFolder.empty()) {
      fprintf(stderr, "--live needs --web with the folder of the page's files\n");
      return 2;
    }
    if (!liveViewers.start(liveOptions)) return 1;
    driver.setObserver(
        [&liveViewers](const uint8_t* data, size_t length) { liveViewers.publish(data, length); });
  }
  LaunchTexts texts;
  texts[17] = depth;
  driver.launch(texts);
  // Reported before the engine starts, as the meeting client does: it decides the colour mode.
  exports.NotifyBandwidth(bandwidth);
  driver.start(1);
  if (!driver.waitForEngine()) {
    fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  printf("engine running; bandwidth %d, %s-bit colour requested; connecting\n", bandwidth,
         depth.c_str());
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
  for (int i = 0; i < 200 && !window; ++i) {
    window = findWindowOf(process.dwProcessId);
    if (!window) Sleep(25);
  }
  int status = 0;
  if (!window) {
    fprintf(stderr, "%s showed no window\n", app.c_str());
    status = 1;
  } else {
    typeInto(window, "Typed before sharing: the quick brown fox jumps over the lazy dog.\r\n");
    char title[128] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (desktop) {
      exports.ExternalRequest(HCM_SHARE_DESKTOP, 0);
      printf("sharing the whole desktop\n");
    } else {
      bool shared = exports.GetHCHandle()->shareApp(window, true);
      printf("sharing \"%s\" (window 0x%lx): %s\n", title,
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)),
             shared ? "accepted" : "refused");
      if (!shared) status = 1;
    }
  }

  Viewer viewer;
  if (window && script) {
    waitForQuiet(driver, viewer, start, 600, 8000);
    compareWithScreen(viewer.picture, "shared picture");
    typeInto(window, "Typed while shared: the viewer's picture follows.\r\n");
    printf("%6.2fs  notepad's text changed while shared\n", (GetTickCount() - start) / 1000.0);
    waitForQuiet(driver, viewer, start, 600, 8000);
    compareWithScreen(viewer.picture, "after the change");
    movePointer(driver, viewer, start, window);
    if (!viewerTypes(driver, liveViewers, viewer, start, window,
                     "Typed by the viewer through remote control.")) {
      status = 1;
    }
    waitForQuiet(driver, viewer, start, 600, 8000);
    compareWithScreen(viewer.picture, "after the viewer typed");
    if (!screenshot.empty()) {
      takeScreenshot(screenshot);
      printNew(driver, viewer, start);
      compareWithScreen(viewer.picture, "at the screenshot");
    }
  }
  if (live) {
    liveViewers.serve(
        start, start + static_cast<DWORD>(seconds) * 1000, window,
        [&] { printNew(driver, viewer, start); },
        [&](const std::string& command) {
          if (command.rfind("picture ", 0) != 0) return false;
          printNew(driver, viewer, start);
          writePicture(viewer.picture, command.substr(8));
          return true;
        });
    liveViewers.stop();
  }
  while (!live && GetTickCount() - start < static_cast<DWORD>(seconds) * 1000) {
    printNew(driver, viewer, start);
    Sleep(100);
  }
  printf("time is up; shutting down\n");
  bool stopped = driver.stop();
  printNew(driver, viewer, start);
  printf("engine %s; %zu messages in all, %d refused by the viewer\n",
         stopped ? "ended" : "DID NOT END", viewer.printed, viewer.refused);
  if (!record.empty()) {
    FILE* file = fopen(record.c_str(), "wb");
    if (file &&
        fwrite(viewer.stream.data(), 1, viewer.stream.size(), file) == viewer.stream.size()) {
      printf("recorded %zu bytes of messages into %s\n", viewer.stream.size(), record.c_str());
    } else {
      printf("cannot write %s\n", record.c_str());
      status = 1;
    }
    if (file) fclose(file);
  }
  for (int i = 0; i < HB_TraceCount(); ++i) {
    char text[256];
    HB_TraceText(i, text, sizeof(text));
    printf("trace: %s\n", text);
  }
  TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  FreeLibrary(host);
  savedRemoteControl.restore();
  printf("remote control setting restored\n");
  return stopped ? status : 1;
}
