// What the display tests share: one engine per suite with the viewer stand-in playing every
// message it sends, comparisons of the viewer's picture with the screen (through GDI) and with
// the X display's own dump, shared notepads, and a viewer's clicks under remote control.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host_driver.h"
#include "regions/xrect.h"
#include "test_windows.h"
#include "viewer_picture.h"
#include "x_display.h"

namespace displaytest {

using Packet = HostDriver::Packet;

// The platform's virtual screen in screen coordinates, read here rather than from the engine.
RECT virtualScreenRect();

// A Wine notepad at rect (screen coordinates) with 30 lines of text.
std::unique_ptr<Notepad> placedNotepad(const RECT& rect);
HWND editOf(HWND notepad);
// The screen point inside the left half of character index of an edit control.
POINT characterPoint(HWND edit, int index);
// The index of column of line in an edit control.
int characterIndex(HWND edit, int line, int column);

int get16(const Packet& p, size_t at);

// The engine, its driver pulling packets on a thread of its own (the application thread), and
// the viewer this thread plays them into.
class Session {
 public:
  // depth: the viewers' colour depth, "8" or "24".
  explicit Session(const char* depth = "24");
  ~Session();
  bool started() const { return started_; }

  // Plays what the viewers received so far. A refused message, or a screen-data entry outside
  // the screen the last gateway configuration announced, fails the test.
  void play();
  // Plays until done() holds or ms pass.
  template <typename Done>
  bool runUntil(DWORD ms, Done done) {
    for (DWORD until = GetTickCount() + ms; static_cast<int32_t>(until - GetTickCount()) > 0;) {
      play();
      if (done()) return true;
      Sleep(20);
    }
    play();
    return done();
  }
  // Plays until no screen data came for quietMs.
  void settle(DWORD quietMs = 600, DWORD maxMs = 5000);
  std::vector<Packet> ofType(uint8_t type, size_t from = 0) const;
  // Hands an inbound message to the engine and waits until it was released.
  void put(const Packet& bytes);
  void post(UINT message, WPARAM first, LPARAM second);
  void permitRemoteControl();
  // Gives the keyboard focus to a 1 x 1 window of this process at the screen's (0, 0), away from
  // the shared windows: a notepad's blinking caret is a change the engine's sampling may catch
  // only some ticks later, which would make comparisons with the screen a matter of luck.
  void focusAway();

  // The hosted region in viewer coordinates, clipped to the viewer's picture.
  std::vector<XRect> hostedRects();
  // Hosted pixels the viewer does not show as shared with the screen's colour: the screen read
  // through GDI at the virtual screen's origin, or the X server's dump of its display (-1 when
  // there is none). hostedPixels: how many hosted pixels were compared.
  long differingFromScreen(long* hostedPixels = nullptr);
  long differingFromXDisplay(long* hostedPixels = nullptr);
  // Compares with the X display's dump until nothing differs, a few times at most (a blinking
  // caret may be caught between two of the engine's ticks); the last count.
  long settledDifferenceFromXDisplay(long* hostedPixels = nullptr);

  // With PELLIX_PICTURES (a folder), writes the viewer's picture and the last dump of the X display
  // there as name-viewer.ppm and name-screen.ppm.
  void savePictures(const std::string& name) const;

  // A viewer takes control, clicks at the viewer point over character index of notepad's edit
  // control and gives control back; true when the caret went where a click at that point of the
  // screen puts it.
  bool clickLandsOnCharacter(HWND notepad, int index);

  ViewerPicture viewer;
  std::vector<Packet> log;
  int refused = 0;
  int entriesOutside = 0;
  XRect lastDifference;  // around the pixels the last comparison with the X display found
  // "within (left, top)-(right, bottom)" of lastDifference, for failure messages.
  std::string whereDifferent() const;

 private:
  bool isShownAs(int x, int y, uint32_t rgb) const;
  void checkEntries(const Packet& p);

  XDisplayImage lastDump_;
  WindowThread windowThread_;
  HWND focusWindow_ = nullptr;
  HostDriver driver_;
  size_t played_ = 0;
  bool started_ = false;
};

}  // namespace displaytest
