/*
 * Runs the engine in this process, records the messages it sends for viewers and checks the
 * picture they produce against the real screen. Nothing plays in the background: messages reach
 * the log and the viewer only when play runs, which runUntil does on each pass, so every wait goes
 * through it. Comparisons take the hosted region from the engine under its lock, then look at each
 * pixel in viewer coordinates, which are screen coordinates less the virtual screen's origin.
 * Clicks go the other way, from a character's screen point to a viewer point and in through the
 * driver.
 */
#include "display_test_support.h"

#include <cstdio>
#include <cstdlib>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "input_test_support.h"
#include "linked_exports.h"
#include "message_summary.h"
#include "screen_data.h"
#include "vgp/viewer_messages.h"
#include "x_display.h"

namespace displaytest {
namespace {

constexpr uint8_t kMouseMove = 0x08;
constexpr uint8_t kMouseLeft = 0x10;
constexpr uint8_t kMouseDown = 0x80;
using inputtest::mouseEvent;

uint32_t rgbOf(const ViewerRgb& c) {
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// The screen's pixels over a rectangle in screen coordinates, 0xRRGGBB.
std::vector<uint32_t> screenPixels(HDC screen, int x, int y, int w, int h) {
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen));
  win::ScopedBitmap bitmap(CreateCompatibleBitmap(screen, w, h));
  {
    // The inner scope ends the selection before GetDIBits, which requires that the bitmap is not
    // selected into a device context.
    win::ScopedSelectObject selected(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, w, h, screen, x, y, SRCCOPY);
  }
  BITMAPINFO info{};
  // The negative height asks for rows from the top down, so pixel (x, y) is at y * w + x; at 32
  // bits a row has no padding.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(h), pixels.data(), &info,
            DIB_RGB_COLORS);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;  // blue, green, red, unused: 0x00RRGGBB
  return pixels;
}

bool writePpm(const std::string& path, int width, int height, const uint8_t* rgb) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  fprintf(file, "P6\n%d %d\n255\n", width, height);
  const size_t size = static_cast<size_t>(width) * height * 3;
  const bool written = fwrite(rgb, 1, size, file) == size;
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result matters because buffered data may fail only then.
  return fclose(file) == 0 && written;
}

int caretOf(HWND edit) {
  // The low word is the start of the selection, which is the caret's place when nothing is
  // selected.
  return LOWORD(SendMessageA(edit, EM_GETSEL, 0, 0));
}

// The character the edit control puts the caret at for a click at a screen point.
int characterAt(HWND edit, POINT screen) {
  ScreenToClient(edit, &screen);
  return LOWORD(SendMessageA(edit, EM_CHARFROMPOS, 0, MAKELPARAM(screen.x, screen.y)));
}

}  // namespace

RECT virtualScreenRect() {
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

HWND editOf(HWND notepad) {
  return FindWindowExA(notepad, nullptr, "Edit", nullptr);
}

POINT characterPoint(HWND edit, int index) {
  const LRESULT at = SendMessageA(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  // The coordinates are signed 16-bit values, negative for a character scrolled off to the left or
  // top, hence the casts. The small offset moves from the character's corner to inside it.
  POINT p{static_cast<short>(LOWORD(at)) + 2, static_cast<short>(HIWORD(at)) + 4};
  ClientToScreen(edit, &p);
  return p;
}

int characterIndex(HWND edit, int line, int column) {
  // The column is not checked against the line's length. For a line past the last, EM_LINEINDEX
  // gives -1 and the result is column - 1.
  return static_cast<int>(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0)) + column;
}

std::unique_ptr<Notepad> placedNotepad(const RECT& rect) {
  auto notepad = std::make_unique<Notepad>();
  if (!notepad->window()) return notepad;
  SetWindowPos(notepad->window(), HWND_TOP, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, SWP_SHOWWINDOW);
  std::string text;
  for (int line = 1; line <= 30; ++line) {
    char row[96];
    snprintf(row, sizeof row,
             "Line %02d: The quick brown fox jumps over the lazy dog 0123456789\r\n", line);
    text += row;
  }
  SendMessageA(editOf(notepad->window()), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return notepad;
}

int get16(const Packet& p, size_t at) {
  // High byte first: 0x04 0x00 gives 1024. The caller must know that the packet reaches at + 1.
  return p[at] << 8 | p[at + 1];
}

// ---- Session ----

Session::Session(const char* depth) : driver_(linkedExports()) {
  LaunchTexts texts;
  texts[17] = depth;
  driver_.launch(texts);
  NotifyBandwidth(20000);
  driver_.start(1);
  started_ = driver_.waitForEngine();
  NotifyConnectionStatus(kConnected, 0);
  // The report is posted to the engine's thread; sharing waits for it.
  started_ = started_ && runUntil(3000, [] {
               // The lock is taken anew for each poll and is free during runUntil's sleep, so the
               // engine's thread can get in to handle the report.
               CoordinatorLock lock;
               return coordinatorParts().connectionState() == kConnected;
             });
}

Session::~Session() {
  driver_.stop();
  if (focusWindow_) windowThread_.destroy(focusWindow_);
}

void Session::play() {
  std::vector<Packet> packets = driver_.packets();
  // played_ lasts between calls, so each packet is played once and in order. A refused one stays
  // in the log and playing goes on.
  for (; played_ < packets.size(); ++played_) {
    const Packet& p = packets[played_];
    log.push_back(p);
    // Checked before the viewer is fed, so the entries are measured against the size set by the
    // messages already played.
    if (p[0] == VGP_SCREEN_DATA) checkEntries(p);
    const ViewerStatus status = viewer.feed(p.data(), p.size());
    if (!viewerAccepted(status)) {
      ++refused;
      ADD_FAILURE() << describeVgpMessage(p.data(), p.size()) << ": refused";
    }
  }
}

void Session::checkEntries(const Packet& p) {
  std::vector<ScreenDataEntry> entries;
  if (parseScreenData(p.data(), p.size(), &entries) != ViewerStatus::kDrawn) return;
  for (const ScreenDataEntry& e : entries) {
    // An entry may end exactly at the edge: in a width of 1024, left 1000 with width 24 passes and
    // width 25 does not.
    if (e.left + e.width > viewer.width() || e.top + e.height > viewer.height()) {
      ++entriesOutside;
      ADD_FAILURE() << "entry (" << e.left << ", " << e.top << ") " << e.width << "x" << e.height
                    << " of kind " << int(e.kind) << " outside the screen of " << viewer.width()
                    << "x" << viewer.height();
    }
  }
}

void Session::settle(DWORD quietMs, DWORD maxMs) {
  DWORD last = GetTickCount();
  // Only screen data logged after this point restarts the quiet time; other messages do not.
  // Reaching maxMs ends the wait without a failure.
  size_t seen = log.size();
  runUntil(maxMs, [&] {
    for (; seen < log.size(); ++seen) {
      if (log[seen][0] == VGP_SCREEN_DATA) last = GetTickCount();
    }
    return GetTickCount() - last >= quietMs;
  });
}

std::vector<Packet> Session::ofType(uint8_t type, size_t from) const {
  std::vector<Packet> found;
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i][0] == type) found.push_back(log[i]);
  }
  return found;
}

void Session::put(const Packet& bytes) {
  driver_.put(bytes);
  // Waits at most 200 * 10 ms, about two seconds, and plays nothing meanwhile.
  for (int i = 0; i < 200 && HB_LiveArrays() != 0; ++i) Sleep(10);
}

void Session::post(UINT message, WPARAM first, LPARAM second) {
  HWND window;
  {
    CoordinatorLock lock;
    // Only the handle is read under the lock; the message is posted after its release.
    window = pHC->getHwnd();
  }
  PostMessageA(window, message, first, second);
}

void Session::permitRemoteControl() {
  post(HCM_SET_REMOTE_CONTROL, 1, 0);
  EXPECT_TRUE(runUntil(2000, [] {
    CoordinatorLock lock;
    return coordinatorParts().inputManager()->isRemoteControlPermitted();
  }));
}

void Session::focusAway() {
  // The window is made once and kept; later calls only raise it and take the focus again.
  if (!focusWindow_) {
    WindowOptions options;
    options.title = "focus";
    options.style = WS_POPUP | WS_VISIBLE;
    options.rect = {0, 0, 1, 1};
    focusWindow_ = windowThread_.create(options);
  }
  SetWindowPos(focusWindow_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(focusWindow_);
  runUntil(2000, [&] { return GetForegroundWindow() == focusWindow_; });
}

std::vector<XRect> Session::hostedRects() {
  Region hosted;
  {
    CoordinatorLock lock;
    pHC->retrieveHostedRegion(&hosted);
  }
  // Clipping keeps every pixel looked up later within the viewer's picture.
  hosted.intersectInThis(XRect(0, 0, viewer.width(), viewer.height()));
  std::vector<XRect> rects;
  XRect r;
  if (hosted.fetchRectFirst(&r)) {
    do rects.push_back(r);
    while (hosted.fetchRectNext(&r));
    hosted.fetchRectEnd();
  }
  return rects;
}

bool Session::isShownAs(int x, int y, uint32_t rgb) const {
  // The right colour alone is not enough: the viewer must also hold the pixel as shared.
  return viewer.state(x, y) == ViewerPixelState::kShared && rgbOf(viewer.pixel(x, y)) == rgb;
}

long Session::differingFromScreen(long* hostedPixels) {
  const RECT screen = virtualScreenRect();
  long differing = 0, count = 0;
  win::ScopedGetDC dc(nullptr);
  for (const XRect& r : hostedRects()) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::vector<uint32_t> pixels =
        screenPixels(dc.get(), r.left + screen.left, r.top + screen.top, w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ++count;
        differing += !isShownAs(r.left + x, r.top + y, pixels[static_cast<size_t>(y) * w + x]);
      }
    }
  }
  // With nothing hosted the difference is 0 as well, so a caller needs this count or hostedRects
  // to know that something was compared.
  if (hostedPixels) *hostedPixels = count;
  return differing;
}

long Session::differingFromXDisplay(long* hostedPixels) {
  XDisplayImage& image = lastDump_;
  std::string error;
  if (!captureXDisplay(&image, &error)) {
    ADD_FAILURE() << "no dump of the X display: " << error;
    // -1 keeps a missing dump apart from an exact match; hostedPixels is left as it was.
    return -1;
  }
  EXPECT_EQ(image.width, viewer.width());
  EXPECT_EQ(image.height, viewer.height());
  long differing = 0, count = 0;
  lastDifference = XRect();
  for (const XRect& r : hostedRects()) {
    for (int y = r.top; y < r.bottom && y < image.height; ++y) {
      for (int x = r.left; x < r.right && x < image.width; ++x) {
        ++count;
        if (isShownAs(x, y, image.at(x, y))) continue;
        ++differing;
        const XRect pixel(x, y, x + 1, y + 1);
        // UnionRect ignores an empty source, and right and bottom are exclusive: differences at
        // (3, 5) and (7, 6) give (3, 5)-(8, 7).
        UnionRect(&lastDifference, &lastDifference, &pixel);
      }
    }
  }
  if (hostedPixels) *hostedPixels = count;
  return differing;
}

void Session::savePictures(const std::string& name) const {
  const char* folder = getenv("PELLIX_PICTURES");
  if (!folder) return;
  const std::string stem = std::string(folder) + "/" + name;
  EXPECT_TRUE(writePpm(stem + "-viewer.ppm", viewer.width(), viewer.height(), viewer.rgb().data()));
  std::vector<uint8_t> rgb;
  // The dump is the one the last comparison with the X display took, so that comparison must come
  // before this call.
  for (uint32_t p : lastDump_.pixels) {
    rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  }
  EXPECT_TRUE(writePpm(stem + "-screen.ppm", lastDump_.width, lastDump_.height, rgb.data()));
}

std::string Session::whereDifferent() const {
  const XRect& d = lastDifference;
  return "within (" + std::to_string(d.left) + ", " + std::to_string(d.top) + ")-(" +
         std::to_string(d.right) + ", " + std::to_string(d.bottom) + ")";
}

long Session::settledDifferenceFromXDisplay(long* hostedPixels) {
  constexpr int kTries = 4;
  long differing = -1;
  for (int i = 0; i < kTries && differing != 0; ++i) {
    // The condition never holds, so this plays messages for the full 150 ms and lets a late change
    // arrive before the next dump.
    if (i > 0) runUntil(150, [] { return false; });
    differing = differingFromXDisplay(hostedPixels);
  }
  return differing;
}

bool Session::clickLandsOnCharacter(HWND notepad, int index) {
  HWND edit = editOf(notepad);
  const RECT screen = virtualScreenRect();
  const POINT at = characterPoint(edit, index);
  // The control itself says where a click at this point puts the caret, so the test does not rely
  // on that being index.
  const int expected = characterAt(edit, at);
  EXPECT_NE(expected, 0) << "a click that does nothing leaves the caret there";
  const POINT v = {at.x - screen.left, at.y - screen.top};
  // Puts the caret at 0 first, so that one left at the expected place by an earlier click cannot
  // pass for this one.
  SendMessageA(edit, EM_SETSEL, 0, 0);
  put(vgpRemoteControlRequest(kVgpTakeControl));
  put(mouseEvent(kMouseMove, v.x, v.y));
  put(mouseEvent(kMouseLeft | kMouseDown, v.x, v.y));
  // The button without the down flag is the release.
  put(mouseEvent(kMouseLeft, v.x, v.y));
  const bool landed = runUntil(2000, [&] { return caretOf(edit) == expected; });
  // Control is given back and the focus moved away on a miss too, so the next check starts from
  // the same state.
  put(vgpRemoteControlRequest(kVgpGiveBackControl));
  focusAway();
  if (!landed) {
    ADD_FAILURE() << "a click at viewer (" << v.x << ", " << v.y << "), screen (" << at.x << ", "
                  << at.y << ") put the caret at " << caretOf(edit) << ", not " << expected;
  }
  return landed;
}

}  // namespace displaytest
