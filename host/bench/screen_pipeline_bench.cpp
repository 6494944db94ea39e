// Figures of the screen pipeline under Wine, on whatever screen the session has (run it on a
// 1920x1080x24 display: tools/screen-bench.sh). Prints a table; asserts nothing.
//   a) CPU used by the process while an unchanging screen is shared (whole desktop, notepad)
//   b) one idle scan pass over the whole screen
//   c) a line of text drawn into a shared window -> the first VGP_ScreenData carrying it
//   d) a full-screen repaint: messages, bytes, time until the viewer's picture is complete
//   e) a maximized notepad given a screenful of new text: when the messages come, and when the
//      viewer's picture is exact
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/linked_exports.h"
#include "../tests/test_windows.h"
#include "bench_session.h"
#include "coordinator/coordinator_test_access.h"
#include "coordinator/hosting_coordinator.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
#include "screen/hosted_region_scanner.h"
#include "screen/hosting_output_manager.h"
#include "tracking/hosting_window_tracker.h"
#include "vgp/vgp_messages.h"
#include "viewer_picture.h"
#include "win/handles.h"

namespace {

double nowMs() {
  return benchNowMs();
}

// CPU time of the wineserver, which is where the engine's platform calls cost most of theirs.
// Wine reports none through GetProcessTimes, and the wineserver opens files for its clients, so
// /proc/self read from here is the wineserver's (user and system time in 1/100 s), not this
// process's: tools/still-bench.sh reads the engine's own from outside.
double wineServerCpuMs() {
  // Z: is Wine's drive for the Unix root. When the file cannot be opened, or the two numbers
  // cannot be read from it, control drops out of this block to the GetProcessTimes figures below.
  if (FILE* stat = fopen("Z:\\proc\\self\\stat", "r")) {
    char text[1024] = {};
    // One byte less than the buffer is read, so the zeroed last byte ends the text for strrchr and
    // sscanf.
    size_t n = fread(text, 1, sizeof(text) - 1, stat);
    fclose(stat);
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last ')'. The starred conversions in the scan are not counted in its
    // result, which is why 2 means success.
    const char* p = n ? strrchr(text, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    // After the command name: state, then 10 fields before utime and stime.
    if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) == 2) {
      // One unit is 10 ms, so 250 units give 2500 ms. Differences between two readings therefore
      // move in steps of 10 ms.
      return 10.0 * static_cast<double>(user + system);
    }
  }
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // FILETIME counts units of 100 ns, split over two 32-bit halves; 10,000 units make 1 ms.
  auto ms = [](FILETIME f) {
    return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) /
           10000.0;
  };
  return ms(kernel) + ms(user);
}

int screenWidth() {
  return GetSystemMetrics(SM_CXSCREEN);
}
int screenHeight() {
  return GetSystemMetrics(SM_CYSCREEN);
}

// A full-screen window painted with bands, text and noise-like detail, on a thread of its own.
int paintSeed = 0;
// Paints the whole client area from paintSeed alone, so a repaint with an unchanged seed gives the
// same pixels and a changed seed alters each band's red and its text.
LRESULT CALLBACK fullScreenProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, first, second);
  PAINTSTRUCT paint;
  // BeginPaint also validates the update region; without it Windows would go on asking for
  // WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // Bands are 40 pixels high and the last may run past the bottom: a height of 1080 gives bands 0
  // to 26, the last covering rows 1040 to 1079.
  for (int band = 0; band * 40 < client.bottom; ++band) {
    RECT r = {0, band * 40, client.right, band * 40 + 40};
    win::ScopedBrush brush(
        CreateSolidBrush(RGB((band * 37 + paintSeed) & 255, 200 - band * 3, (band * 91) & 255)));
    FillRect(dc, &r, brush.get());
    SetBkMode(dc, TRANSPARENT);
    char text[96];
    snprintf(text, sizeof(text), "Line %d of a shared document, repainted %d times", band,
             paintSeed);
    TextOutA(dc, 20 + (band % 5) * 60, band * 40 + 12, text, static_cast<int>(strlen(text)));
  }
  EndPaint(window, &paint);
  return 0;
}

// One run of the engine with a viewer attached: the constructor launches and connects it, the
// destructor stops it. Packets wait in the driver until play() takes them, so the viewer's picture
// and the counters are only as fresh as the last play(), idle() or forget().
class Session {
 public:
  // The colour depth travels in the launch texts, so it has to be set before launch(); the
  // bandwidth can be notified again later, as fullRepaint does.
  Session(const char* depth, int bandwidth) : driver_(linkedExports()) {
    LaunchTexts texts;
    texts[17] = depth;
    driver_.launch(texts);
    NotifyBandwidth(bandwidth);
    driver_.start(1);
    driver_.waitForEngine();
    NotifyConnectionStatus(kConnected, 0);
    // The status is handled on the engine's thread; a share asked for before it is refused.
    Sleep(300);
  }
  ~Session() { driver_.stop(); }
  HCHIInterface* host() { return GetHCHandle(); }
  // Plays new packets into the viewer; returns how many were screen data and their bytes.
  void play() {
    std::vector<HostDriver::Packet> packets = driver_.takePackets();
    for (const HostDriver::Packet& p : packets) {
      (void)viewer.feed(p.data(), p.size());
      if (p[0] == VGP_SCREEN_DATA) {
        ++screenData;
        screenBytes += p.size();
      }
      // Packets of each type are kept, not just screen data, and they pile up until forget();
      // changeLatency searches them for its line of text.
      seen.push_back(p);
    }
  }
  void idle(DWORD ms) {
    // The signed difference keeps the wait right when the tick count wraps: with until at 5 and
    // the count still at 0xFFFFFFFB, the difference is 10 and the loop goes on.
    for (DWORD until = GetTickCount() + ms; static_cast<int32_t>(until - GetTickCount()) > 0;) {
      Sleep(10);
      play();
    }
  }
  // Takes the waiting packets first, so that they are not counted in the next measurement. They
  // still go to the viewer, whose picture is kept because later updates are drawn over it.
  void forget() {
    play();
    seen.clear();
    screenData = 0;
    screenBytes = 0;
  }
  ViewerPicture viewer;
  std::vector<HostDriver::Packet> seen;
  size_t screenData = 0;
  size_t screenBytes = 0;

 private:
  HostDriver driver_;
};

HWND createFullScreen(WindowThread& thread) {
  // A window class can be registered once per process, while this function runs for several parts
  // of the bench; the static initializer does it on the first call.
  static bool registered = [] {
    WNDCLASSA c{};
    c.lpfnWndProc = fullScreenProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "PellixBenchScreen";
    return RegisterClassA(&c) != 0;
  }();
  (void)registered;
  WindowOptions options;
  options.className = "PellixBenchScreen";
  options.title = "bench";
  options.style = WS_POPUP | WS_VISIBLE;
  options.rect = {0, 0, screenWidth(), screenHeight()};
  HWND w = thread.create(options);
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  return w;
}

// Compares the viewer's picture with a fresh copy of the real screen. Size and shared state must
// agree in either mode; colours are compared only when exact is set.
bool viewerMatchesScreen(const ViewerPicture& viewer, bool exact) {
  const int w = screenWidth(), h = screenHeight();
  if (!viewer.hasPicture() || viewer.width() != w || viewer.height() != h) return false;
  win::ScopedGetDC screen(nullptr);
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen.get()));
  win::ScopedBitmap bitmap(CreateCompatibleBitmap(screen.get(), w, h));
  {
    // The inner scope takes the bitmap out of the memory DC before GetDIBits, which requires that
    // the bitmap is not selected into a DC.
    win::ScopedSelectObject selected(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, w, h, screen.get(), 0, 0, SRCCOPY);
  }
  BITMAPINFO info{};
  // The negative height asks for rows from the top down, so pixel i is row i / w here as in the
  // viewer. At 32 bits a pixel the rows need no padding, hence the w * h * 4 bytes.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(h), bgra.data(), &info,
            DIB_RGB_COLORS);
  const std::vector<uint8_t>& rgb = viewer.rgb();
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    if (viewer.state(static_cast<int>(i % w), static_cast<int>(i / w)) != ViewerPixelState::kShared)
      return false;
    // The copy holds blue, green, red and a spare byte per pixel, the viewer red, green, blue; so
    // viewer byte 0 is checked against copy byte 2.
    if (exact && (rgb[3 * i] != bgra[4 * i + 2] || rgb[3 * i + 1] != bgra[4 * i + 1] ||
                  rgb[3 * i + 2] != bgra[4 * i])) {
      return false;
    }
  }
  return true;
}

void cpuWhileShared() {
  printf("\n(a) CPU while an unchanging screen is shared (5 s each)\n");
  {
    WindowThread thread;
    HWND w = createFullScreen(thread);
    Session session("24", 20000);
    ExternalRequest(HCM_SHARE_DESKTOP, 0);
    // Four seconds for the first full screen to go out, so that its cost stays out of the measured
    // spell.
    session.idle(4000);
    double cpu0 = wineServerCpuMs(), t0 = nowMs();
    // A plain sleep, not idle(), keeps the viewer's decoding out of the spell; the packets wait in
    // the driver until play() below. With CPU time in 10 ms steps, 5 s of wall time resolves about
    // 0.2 % of a core.
    Sleep(5000);
    double cpu = wineServerCpuMs() - cpu0, wall = nowMs() - t0;
    session.play();
    printf("  whole desktop %dx%d:  %.2f %% of one core in the wineserver\n", screenWidth(),
           screenHeight(), 100.0 * cpu / wall);
    thread.destroy(w);
  }
  {
    Notepad notepad;
    Session session("24", 20000);
    session.host()->shareApp(notepad.window(), false);
    session.idle(4000);
    double cpu0 = wineServerCpuMs(), t0 = nowMs();
    Sleep(5000);
    double cpu = wineServerCpuMs() - cpu0, wall = nowMs() - t0;
    session.play();
    printf(
        "  notepad:             %.2f %% of one core in the wineserver (its caret blinks: %zu "
        "screen-data "
        "messages)\n",
        100.0 * cpu / wall, session.screenData);
  }
}

// Nothing is shared here: a scanner made for this test is called directly on this thread, so the
// times are those of the calls alone, without waiting for a tick.
void idleScan() {
  printf("\n(b) one idle scan pass over the whole screen\n");
  Session session("24", 20000);
  WindowThread thread;
  HWND w = createFullScreen(thread);
  Sleep(300);
  HostedRegionScanner scanner(pHC);
  scanner.setScreenFacts(pHC->retrieveScreenFacts());
  const int width = screenWidth(), height = screenHeight();
  // Four bytes a pixel is enough for the 24-bit rows asked for below, including their padding to a
  // multiple of 4 bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * 4 * height);
  DibFormat format;
  format.header.biSize = sizeof(BITMAPINFOHEADER);
  format.header.biPlanes = 1;
  format.header.biBitCount = 24;
  double g0 = nowMs();
  scanner.grabDIBToSend(XRect(0, 0, width, height), format, buffer.data());
  double grab = nowMs() - g0;
  Region all(0, 0, width, height);
  std::vector<double> times;
  for (int pass = 0; pass < 64; ++pass) {
    double t0 = nowMs();
    scanner.constructUpdatedRegion(&all);
    times.push_back(nowMs() - t0);
  }
  // With 64 sorted passes the median is element 32 and the 95th percentile element 60. A median of
  // 0.8 ms would print as 1.0 % of the tick.
  std::sort(times.begin(), times.end());
  printf(
      "  %dx%d, gap %d: median %.3f ms, 95th percentile %.3f ms (%.1f %% of the 80 ms tick); "
      "one full-screen send grab %.1f ms\n",
      width, height, scanner.currentGap(), times[times.size() / 2], times[times.size() * 95 / 100],
      100.0 * times[times.size() / 2] / 80.0, grab);
  thread.destroy(w);
}

// Returning TRUE keeps EnumWindows going; the LPARAM carries the address of the caller's int.
BOOL CALLBACK countWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Each of the 40 rounds empties the session's record, draws one line, then polls the packets until
// a rectangle covers that line. A round that sees none within 3 s adds no latency, so the printed
// count may be below 40.
void changeLatency() {
  printf("\n(c) a line of text drawn into a shared window -> first screen data carrying it\n");
  Session session("24", 20000);
  WindowThread thread;
  HWND w = createFullScreen(thread);
  session.host()->shareApp(w, false);
  session.idle(3000);
  {
    int windows = 0;
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&windows));
    // The checks are called from this thread, so the lock is held across them. The enclosing block
    // releases it before the latency rounds, in which the engine has to do its own work.
    CoordinatorLock lock;
    HostingWindowTracker* tracker = coordinatorParts().windowTracker();
    const double t0 = nowMs();
    constexpr int kChecks = 50;
    for (int i = 0; i < kChecks; ++i) (void)tracker->checkForUpdates();
    printf("  one window-list check over %d top-level windows: %.2f ms\n", windows,
           (nowMs() - t0) / kChecks);
  }
  std::vector<double> latencies;
  for (int i = 0; i < 40; ++i) {
    session.forget();
    // Twenty rows, from y = 100 to y = 860, are used twice; on the second pass the number in the
    // text differs, so the pixels still change.
    const int y = 100 + (i % 20) * 40;
    {
      // Drawn straight into the window's DC, without a WM_PAINT, so the change is confined to this
      // line of text.
      win::ScopedGetDC dc(w);
      char text[64];
      snprintf(text, sizeof(text), "A new line of text, number %d", i);
      SetBkColor(dc.get(), RGB(255, 255, 255));
      TextOutA(dc.get(), 300, y, text, static_cast<int>(strlen(text)));
      // GDI may batch drawing calls; the flush carries them out before the clock starts.
      GdiFlush();
    }
    double t0 = nowMs();
    bool found = false;
    while (!found && nowMs() - t0 < 3000) {
      session.play();
      for (const auto& p : session.seen) {
        if (p[0] != VGP_SCREEN_DATA) continue;
        // As read here, byte 0 is the type, bytes 1 and 2 the number of entries, and the entries
        // start at 3. Each has a 9-byte header with the top at +2, the height at +6 and the kind
        // at +8.
        size_t at = 3;
        for (unsigned e = 0; e < vgpGet16(p.data() + 1) && at + 9 <= p.size(); ++e) {
          int top = vgpGet16(p.data() + at + 2), height = vgpGet16(p.data() + at + 6);
          uint8_t kind = p[at + 8];
          at += 9;
          if (kind == VGP_SCREEN_PIXELS_8 || kind == VGP_SCREEN_PIXELS_24) {
            if (at + 3 > p.size()) break;
            // Pixel kinds carry 3 more bytes, the last two being the data length, and then the
            // data. An entry at 3 with 100 bytes of data thus puts the next one at 3 + 9 + 3 + 100
            // = 115.
            at += 3 + vgpGet16(p.data() + at + 1);
          }
          // Row y + 6 lies within the drawn text. For y = 100, an entry with top 96 and height 16
          // covers rows 96 to 111 and so counts, row 106 being among them; columns are not
          // compared.
          if (top <= y + 6 && top + height > y + 6) found = true;
        }
      }
      if (!found) Sleep(1);
    }
    if (found) latencies.push_back(nowMs() - t0);
    // Lets what is left of this update arrive, so that forget() drops it before the next round.
    session.idle(200);
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) {
    printf("  no change arrived\n");
  } else {
    printf("  %zu changes: median %.1f ms, 95th percentile %.1f ms (3 ticks = 240 ms)\n",
           latencies.size(), latencies[latencies.size() / 2],
           latencies[latencies.size() * 95 / 100]);
  }
  thread.destroy(w);
}

// Where the output manager's ticks spent their time since before.
void printTickPhasesSince(const TickPhases& before, const char* indent) {
  // The phases are running totals, so the caller takes a copy before its work and the differences
  // belong to the time between. The Us fields are divided by 1000 to print milliseconds.
  const TickPhases after = coordinatorParts().outputManager()->tickPhases();
  printf(
      "%s%llu ticks, %.0f ms in them: change checks %.0f, regions and scan %.0f, grabs %.0f, "
      "compression %.0f\n",
      indent, static_cast<unsigned long long>(after.ticks - before.ticks),
      (after.tickUs - before.tickUs) / 1000, (after.checkUs - before.checkUs) / 1000,
      (after.regionsUs - before.regionsUs) / 1000, (after.grabUs - before.grabUs) / 1000,
      (after.compressUs - before.compressUs) / 1000);
}

// Runs four configurations, each with a fresh session. The end is judged in two ways: by an exact
// comparison with the screen for 24-bit output, by a quiet spell for 8-bit output, whose reduced
// colours cannot be expected to equal the screen's.
void fullRepaint() {
  printf("\n(d) a full-screen repaint until the viewer's picture is complete\n");
  printf("  %-8s %-9s %9s %11s %10s\n", "output", "messages", "count", "bytes", "time");
  struct Config {
    const char* depth;
    int bandwidth;
    const char* label;
    int messageSize;
  } configs[] = {{"24", 20000, "24-bit", 4096},
                 {"24", 20000, "24-bit", 32756},
                 {"8", 3000, "8-bit", 4096},
                 {"8", 3000, "8-bit", 32756}};
  for (const Config& c : configs) {
    Session session(c.depth, c.bandwidth);
    // The message size is not handed to the engine: it selects the bandwidth notified here, which
    // replaces the one given to the session, and is printed in the table.
    NotifyBandwidth(c.messageSize == 4096 ? 3000 : 20000);
    WindowThread thread;
    HWND w = createFullScreen(thread);
    ExternalRequest(HCM_SHARE_DESKTOP, 0);
    session.idle(1500);
    session.forget();
    // The new seed has to be in place before the redraw, since the window's thread reads it while
    // painting.
    paintSeed += 7;
    const TickPhases before = coordinatorParts().outputManager()->tickPhases();
    double t0 = nowMs();
    // RDW_UPDATENOW has the window painted before the call returns; as the clock is already
    // running, the painting is part of the time.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    bool exact = c.depth[0] == '2';
    double done = -1;
    size_t lastCount = 0;
    double lastChange = t0;
    while (nowMs() - t0 < 20000) {
      session.play();
      if (session.screenData != lastCount) {
        lastCount = session.screenData;
        lastChange = nowMs();
      }
      // The screen is read only after 100 ms without new screen data, because the comparison is
      // slow.
      if (exact ? (nowMs() - lastChange > 100 && viewerMatchesScreen(session.viewer, true))
                : (nowMs() - lastChange > 500)) {
        // The exact time includes the quiet wait and the comparison. The 8-bit time goes back to
        // the last message: if that came at 700 ms, the loop ends near 1200 ms but 700 is
        // reported. After 20 s without success done stays -1.
        done = (exact ? nowMs() : lastChange) - t0;
        break;
      }
      Sleep(5);
    }
    printf("  %-8s %6d B %9zu %11zu %8.0f ms%s\n", c.label, c.messageSize, session.screenData,
           session.screenBytes, done, done < 0 ? " (did not complete)" : "");
    printTickPhasesSince(before, "           ");
    thread.destroy(w);
  }
}

// A screenful of printable text, different for each k.
std::string screenfulOfText(unsigned k) {
  constexpr int kLines = 90, kColumns = 260;
  // The seed depends on k alone, so a run number gives the same text each time the bench is run.
  uint32_t seed = k * 2654435761u + 7;
  std::string text;
  for (int line = 0; line < kLines; ++line) {
    for (int column = 0; column < kColumns; ++column) {
      seed = seed * 1103515245u + 12345u;
      // The generator wraps at 32 bits. Its upper bits are used because the low bits of such a
      // generator repeat after short periods. The remainder 0 to 93 maps to '!' through '~', so no
      // blanks occur.
      text += static_cast<char>('!' + (seed >> 16) % 94);
    }
    text += "\r\n";
  }
  return text;
}

// Replaces the whole text of a maximized notepad six times and records when each screen-data
// message is taken and when the picture matches. The session starts after the window and focus are
// arranged, so those changes are not part of the tick figures.
void textRepaint() {
  printf("\n(e) a maximized notepad given a screenful of new text (24-bit, 32 KB messages)\n");
  Notepad notepad;
  HWND edit = FindWindowExA(notepad.window(), nullptr, "Edit", nullptr);
  ShowWindow(notepad.window(), SW_MAXIMIZE);
  SetWindowPos(notepad.window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The focus goes to a window of one pixel off the screen, so that no caret blinks in notepad.
  WindowThread focusThread;
  WindowOptions options;
  options.title = "";
  options.style = WS_POPUP | WS_VISIBLE;
  options.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  options.rect = {-4, -4, -3, -3};
  HWND focus = focusThread.create(options);
  SetForegroundWindow(focus);
  Session session("24", 20000);
  ExternalRequest(HCM_SHARE_DESKTOP, 0);
  session.idle(2500);
  std::vector<double> firsts, exacts;
  const TickPhases before = coordinatorParts().outputManager()->tickPhases();
  size_t messages = 0, bytes = 0;
  for (unsigned run = 1; run <= 6; ++run) {
    session.forget();
    const std::string text = screenfulOfText(run);
    const double t0 = nowMs();
    // SendMessage returns once the edit control has handled the text, so the times counted from t0
    // include that work.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    std::vector<double> arrivals;
    double exact = -1, lastArrival = t0;
    while (nowMs() - t0 < 15000) {
      const size_t count = session.screenData;
      session.play();
      // Messages taken by one play() get nearly the same time, which is when the bench took them,
      // not when they were sent.
      for (size_t i = count; i < session.screenData; ++i) arrivals.push_back(nowMs() - t0);
      if (session.screenData != count) lastArrival = nowMs();
      // Reading the whole screen holds Wine's display connection for ~100 ms, which would hold
      // up the engine's own timer: only once the messages have stopped for a while.
      if (!arrivals.empty() && nowMs() - lastArrival > 300) {
        if (viewerMatchesScreen(session.viewer, true)) {
          // Credits the last message that arrived, leaving out the 300 ms of quiet and the time
          // spent reading the screen.
          exact = arrivals.back();
          break;
        }
        lastArrival = nowMs();  // not yet: look again after the next quiet spell
      }
      Sleep(2);
    }
    messages += session.screenData;
    bytes += session.screenBytes;
    std::string bursts;
    // Joins messages less than 20 ms after their predecessor into one burst, printed as its start
    // and count: arrivals at 80, 85, 98 and 160 ms give 80(3) 160(1).
    for (size_t i = 0; i < arrivals.size();) {
      size_t j = i + 1;
      while (j < arrivals.size() && arrivals[j] - arrivals[j - 1] < 20) ++j;
      char part[48];
      snprintf(part, sizeof(part), " %.0f(%zu)", arrivals[i], j - i);
      bursts += part;
      i = j;
    }
    printf("  run %u: first %.0f ms, exact %.0f ms; messages at ms (count):%s\n", run,
           arrivals.empty() ? -1.0 : arrivals.front(), exact, bursts.c_str());
    // Runs without a message, or without an exact picture, are left out of the respective median
    // instead of pulling it down with -1.
    if (!arrivals.empty()) firsts.push_back(arrivals.front());
    if (exact >= 0) exacts.push_back(exact);
    session.idle(1500);
  }
  focusThread.destroy(focus);
  std::sort(firsts.begin(), firsts.end());
  std::sort(exacts.begin(), exacts.end());
  // With six values the median is element 3, the upper of the middle two. The 6 in the averages is
  // the loop's number of runs and must change with it; runs that never became exact still count
  // there.
  if (!firsts.empty() && !exacts.empty()) {
    printf("  median first %.0f ms, exact %.0f ms; %zu messages, %zu bytes a run\n",
           firsts[firsts.size() / 2], exacts[exacts.size() / 2], messages / 6, bytes / 6);
  }
  printTickPhasesSince(before, "  ");
}

}  // namespace

// With --text-repaint just part (e) runs, without the heading line. Otherwise the parts run one
// after another, each starting and stopping its own sessions, so two engine runs never overlap.
int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--text-repaint") == 0) {
    textRepaint();
    return 0;
  }
  printf("screen pipeline figures, screen %dx%d\n", screenWidth(), screenHeight());
  cpuWhileShared();
  idleScan();
  changeLatency();
  fullRepaint();
  textRepaint();
  return 0;
}
