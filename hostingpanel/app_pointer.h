// Pointer selection: an invisible overlay over the whole screen on which the user clicks the
// window to share, or drags out the screen area to share.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "hosting_contract.h"
#include "win/handles.h"

class AppPointer {
 public:
  enum Mode { kIdle = 0, kChoosingWindow = 1, kChoosingArea = 2 };

  AppPointer(HCHIInterface* host, HMODULE resources);
  AppPointer(const AppPointer&) = delete;
  AppPointer& operator=(const AppPointer&) = delete;
  ~AppPointer();

  // Each runs the selection on the calling thread and returns when it is over; true when
  // something was chosen and posted to the host's window. A selection asked for while another
  // runs (on either thread) is refused.
  bool selectAppToShare();
  bool selectSSA();

  void setDesktopMayBePicked(bool on) { desktopMayBePicked_ = on; }
  int mode() const { return mode_; }
  HWND overlay() const { return overlay_; }
  bool isSelecting() const { return busy_.load(); }
  // The rectangle last posted with HCM_SSA_SELECTION: left, top, right, bottom.
  const int32_t* postedRect() const { return posted_; }
  // 0: choosing a window, 1: area before the press, 2: area while dragging.
  HCURSOR cursor(int which) const {
    return which == 0 ? selectAppCursor_ : which == 1 ? areaCursor_ : dragCursor_;
  }

  // The overlay's messages (window_binding.h).
  LRESULT onWindowMessage(HWND window, UINT message, WPARAM first, LPARAM second);

 private:
  // Returns true when the window choice must start over.
  bool selectionLoop(HCURSOR cursor);
  void windowChosenAt(int x, int y);
  void cancelWindowChoice();
  void areaStartAt(int x, int y);
  void areaDragTo(int x, int y);
  void areaEndAt(int x, int y);
  void cancelAreaChoice();
  void destroyOverlay();
  void computeRect(int x, int y);
  void drawBand(HDC dc);
  void takeSnapshot(int left, int top, int width, int height);
  void paintSnapshot(HWND window);

  HCHIInterface* host_;
  HWND hostWindow_;
  HMODULE resources_;
  HWND overlay_ = nullptr;
  int mode_ = kIdle;
  HCURSOR selectAppCursor_ = nullptr;
  HCURSOR areaCursor_ = nullptr;
  HCURSOR dragCursor_ = nullptr;
  bool chosen_ = false;
  bool mouseButtonDown_ = false;  // between the press and the release of an area selection
  bool bandShown_ = false;
  bool startOver_ = false;
  int startX_ = -1;
  int startY_ = -1;
  int32_t left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  int32_t posted_[4] = {};
  bool desktopMayBePicked_ = true;
  bool classRegistered_ = false;
  std::atomic<bool> busy_{false};
  // What the screen showed when the selection began: the overlay shows it, so the user sees the
  // windows and areas beneath while choosing (a window that paints nothing may show black).
  win::ScopedBitmap snapshot_;
  int snapshotWidth_ = 0;
  int snapshotHeight_ = 0;
};

inline constexpr char kOverlayClassName[] = "ZELT Overlay";
