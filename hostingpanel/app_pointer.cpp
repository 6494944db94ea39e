#include "app_pointer.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "hcm_messages.h"
#include "panel_resources.h"
#include "panel_state.h"
#include "win/handles.h"
#include "window_binding.h"

namespace {

constexpr char kClassName[] = "AppPointer";
enum Site {
  kSiteSelAppCursor = 1,
  kSiteAreaCursor,
  kSiteDragCursor,
  kSiteRegisterClass,
  kSiteCreateOverlay,
  kSitePostWindow,
  kSitePostArea,
  kSiteDestroyOverlay,
  kSiteBandDC,
  kSiteUnregisterClass,
  kSiteSnapshot,
};

HCURSOR loadCursor(HMODULE resources, const char* name, HCHIInterface* host, int site) {
  auto cursor =
      static_cast<HCURSOR>(LoadImageA(resources, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
  if (!cursor) panel::reportLastError(host, kClassName, site);
  return cursor;
}

}  // namespace

AppPointer::AppPointer(HCHIInterface* host, HMODULE resources)
    : host_(host), hostWindow_(host ? host->getHwnd() : nullptr), resources_(resources) {
  selectAppCursor_ = loadCursor(resources_, HPR_SELAPP_CURSOR, host_, kSiteSelAppCursor);
  areaCursor_ = loadCursor(resources_, HPR_SELSSA_CURSOR1, host_, kSiteAreaCursor);
  dragCursor_ = loadCursor(resources_, HPR_SELSSA_CURSOR2, host_, kSiteDragCursor);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = panel::boundWindowProc<AppPointer>;
  windowClass.hInstance = resources_;
  windowClass.lpszClassName = kOverlayClassName;
  if (RegisterClassA(&windowClass)) {
    classRegistered_ = true;
  } else if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    classRegistered_ = true;
  } else {
    panel::reportLastError(host_, kClassName, kSiteRegisterClass);
  }
}

AppPointer::~AppPointer() {
  if (classRegistered_ && !UnregisterClassA(kOverlayClassName, resources_)) {
    panel::reportLastError(host_, kClassName, kSiteUnregisterClass);
  }
  for (HCURSOR cursor : {selectAppCursor_, areaCursor_, dragCursor_}) {
    if (cursor) DestroyCursor(cursor);
  }
}

bool AppPointer::selectAppToShare() {
  bool idle = false;
  // One selection runs at a time: a second caller gets false and leaves the running one's state
  // alone.
  if (!busy_.compare_exchange_strong(idle, true)) return false;
  chosen_ = false;
  do {
    // A click on the desktop or taskbar sets startOver_, and each new pass takes a fresh snapshot
    // and overlay. The mode is set inside the loop because windowChosenAt() has put it back to
    // kIdle.
    mode_ = kChoosingWindow;
  } while (selectionLoop(selectAppCursor_));
  mode_ = kIdle;
  busy_ = false;
  return chosen_;
}

bool AppPointer::selectSSA() {
  bool idle = false;
  if (!busy_.compare_exchange_strong(idle, true)) return false;
  chosen_ = false;
  mode_ = kChoosingArea;
  selectionLoop(areaCursor_);
  mode_ = kIdle;
  busy_ = false;
  return chosen_;
}

bool AppPointer::selectionLoop(HCURSOR cursor) {
  chosen_ = false;
  startOver_ = false;
  mouseButtonDown_ = false;
  int left = 0, top = 0, width, height;
  if (GetSystemMetrics(SM_CMONITORS) < 2) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
  } else {
    left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  }
  takeSnapshot(left, top, width, height);
  overlay_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                             kOverlayClassName, "", WS_POPUP | WS_VISIBLE, left, top, width, height,
                             nullptr, nullptr, resources_, this);
  if (!overlay_) {
    panel::reportLastError(host_, kClassName, kSiteCreateOverlay);
    snapshot_.reset();
    mode_ = kIdle;
    return false;
  }
  // The overlay takes the keyboard too, so that Escape reaches it.
  SetForegroundWindow(overlay_);
  SetFocus(overlay_);
  SetCapture(overlay_);
  HCURSOR previous = SetCursor(cursor);
  // The overlay's WM_DESTROY posts the quit message that ends this loop.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (overlay_) {
    // Someone else ended the thread's loop (the panel is closing): take the overlay down; its
    // WM_DESTROY posts the quit message again for the loop that called us.
    destroyOverlay();
    mode_ = kIdle;
    startOver_ = false;
  }
  SetCursor(previous);
  ReleaseCapture();
  snapshot_.reset();
  return startOver_;
}

void AppPointer::takeSnapshot(int left, int top, int width, int height) {
  snapshot_.reset();
  win::ScopedGetDC screen(nullptr);
  if (!screen) return;
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen.get()));
  win::ScopedBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
  if (!memory || !bitmap) {
    panel::reportLastError(host_, kClassName, kSiteSnapshot);
    return;
  }
  {
    // The inner scope deselects the bitmap before it moves to snapshot_. A bitmap can be selected
    // into only one DC at a time, and paintSnapshot() selects it again.
    win::ScopedSelectObject selected(memory.get(), bitmap.get());
    if (!BitBlt(memory.get(), 0, 0, width, height, screen.get(), left, top, SRCCOPY | CAPTUREBLT)) {
      panel::reportLastError(host_, kClassName, kSiteSnapshot);
      return;
    }
  }
  // Only a complete copy is kept; after a failure above, snapshot_ stays empty and the selection
  // runs without a picture.
  snapshot_ = std::move(bitmap);
  snapshotWidth_ = width;
  snapshotHeight_ = height;
}

void AppPointer::paintSnapshot(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc && snapshot_) {
    win::ScopedCreatedDC memory(CreateCompatibleDC(dc));
    if (memory) {
      win::ScopedSelectObject selected(memory.get(), snapshot_.get());
      BitBlt(dc, 0, 0, snapshotWidth_, snapshotHeight_, memory.get(), 0, 0, SRCCOPY);
    }
    if (bandShown_) {
      // The band is drawn by inverting: put it back over the repainted picture.
      win::ScopedSelectObject brush(dc, GetStockObject(NULL_BRUSH));
      win::ScopedSelectObject pen(dc, GetStockObject(WHITE_PEN));
      int oldMode = SetROP2(dc, R2_NOT);
      drawBand(dc);
      SetROP2(dc, oldMode);
    }
  }
  EndPaint(window, &paint);
}

LRESULT AppPointer::onWindowMessage(HWND window, UINT message, WPARAM first, LPARAM second) {
  // Signed: while the mouse is captured it may leave the overlay to the left or above.
  POINT point{GET_X_LPARAM(second), GET_Y_LPARAM(second)};
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KEYUP:
      if (first == VK_ESCAPE) {
        mouseButtonDown_ = false;
        if (mode_ == kChoosingWindow) {
          cancelWindowChoice();
        } else {
          cancelAreaChoice();
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (mode_ == kChoosingArea) {
        ClientToScreen(window, &point);
        mouseButtonDown_ = true;
        areaStartAt(point.x, point.y);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (mode_ == kChoosingArea && mouseButtonDown_) {
        ClientToScreen(window, &point);
        areaDragTo(point.x, point.y);
      }
      return 0;
    case WM_LBUTTONUP:
      mouseButtonDown_ = false;
      ClientToScreen(window, &point);
      if (mode_ == kChoosingWindow) {
        windowChosenAt(point.x, point.y);
      } else if (mode_ == kChoosingArea) {
        areaEndAt(point.x, point.y);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the snapshot covers it all
    case WM_PAINT:
      paintSnapshot(window);
      return 0;
    case WM_CREATE:
    case WM_QUIT:
      return 0;
    default:
      return DefWindowProcA(window, message, first, second);
  }
}

void AppPointer::windowChosenAt(int x, int y) {
  // The overlay lies over the whole screen, so it must go before WindowFromPoint() looks for what
  // is beneath.
  destroyOverlay();
  HWND found = WindowFromPoint(POINT{x, y});
  if (!found) {
    mode_ = kIdle;
    return;
  }
  chosen_ = true;
  if (!desktopMayBePicked_) {
    HWND top = found;
    HWND desktop = GetDesktopWindow();
    for (;;) {
      HWND parent = GetParent(top);
      // GetParent() gives the owner for an owned popup, so the owner test stops the climb at the
      // popup itself instead of crossing into its owner.
      if (!parent || parent == GetWindow(top, GW_OWNER) || parent == desktop) break;
      top = parent;
    }
    char className[64] = {};
    GetClassNameA(top, className, sizeof(className));
    if (strcmp(className, "Progman") == 0 || strcmp(className, "Shell_TrayWnd") == 0) {
      // The desktop or the taskbar: point again.
      chosen_ = false;
      mode_ = kIdle;
      startOver_ = true;
      return;
    }
  }
  // The window right under the pointer is posted, which may be a child; top served only for the
  // class test.
  if (!PostMessageA(hostWindow_, HCM_APP_SELECTION, reinterpret_cast<WPARAM>(found),
                    HostingAppShare)) {
    panel::reportLastError(host_, kClassName, kSitePostWindow);
  }
  mode_ = kIdle;
}

void AppPointer::cancelWindowChoice() {
  destroyOverlay();
  mode_ = kIdle;
}

void AppPointer::areaStartAt(int x, int y) {
  startX_ = x;
  startY_ = y;
  SetCursor(dragCursor_);
}

void AppPointer::computeRect(int x, int y) {
  // The drag may go in any direction: from (300, 200) to (100, 250) gives left 100, top 200, right
  // 300, bottom 250.
  left_ = std::min(x, startX_);
  right_ = std::max(x, startX_);
  top_ = std::min(y, startY_);
  bottom_ = std::max(y, startY_);
}

void AppPointer::drawBand(HDC dc) {
  RECT overlay{};
  GetWindowRect(overlay_, &overlay);
  // The edges are screen coordinates, but the DC counts from the overlay's corner: with the
  // overlay at -1920, a left edge of -1820 is drawn at 100.
  Rectangle(dc, left_ - overlay.left, top_ - overlay.top, right_ - overlay.left,
            bottom_ - overlay.top);
}

void AppPointer::areaDragTo(int x, int y) {
  if (!overlay_) return;
  win::ScopedGetDC dc = win::ScopedGetDC::windowDC(overlay_);
  if (!dc) {
    panel::reportLastError(host_, kClassName, kSiteBandDC);
    return;
  }
  win::ScopedSelectObject brush(dc.get(), GetStockObject(NULL_BRUSH));
  win::ScopedSelectObject pen(dc.get(), GetStockObject(WHITE_PEN));
  int oldMode = SetROP2(dc.get(), R2_NOT);
  // Inverting twice restores the pixels, so drawing the old band again erases it. That must come
  // before computeRect() overwrites the old edges.
  if (bandShown_) drawBand(dc.get());
  computeRect(x, y);
  drawBand(dc.get());
  bandShown_ = true;
  SetROP2(dc.get(), oldMode);
}

void AppPointer::areaEndAt(int x, int y) {
  destroyOverlay();
  computeRect(x, y);
  // The message carries a pointer, not the values. posted_ outlives this call, but the next area
  // selection writes over it, so the host must read it before then.
  posted_[0] = left_;
  posted_[1] = top_;
  posted_[2] = right_;
  posted_[3] = bottom_;
  if (!PostMessageA(hostWindow_, HCM_SSA_SELECTION, 0, reinterpret_cast<LPARAM>(posted_))) {
    panel::reportLastError(host_, kClassName, kSitePostArea);
  }
  chosen_ = true;
  mode_ = kIdle;
}

// Like a cancelled window choice, this posts nothing; selectSSA() returns false because chosen_
// was cleared at the start of the loop.
void AppPointer::cancelAreaChoice() {
  destroyOverlay();
  mode_ = kIdle;
  left_ = right_ = top_ = bottom_ = 0;
}

void AppPointer::destroyOverlay() {
  if (overlay_) {
    HWND overlay = overlay_;
    // Cleared first because DestroyWindow() runs the WM_DESTROY handler before it returns.
    // selectionLoop() also takes a null overlay_ to mean that the selection ended by itself, not
    // by a quit from elsewhere.
    overlay_ = nullptr;
    if (!DestroyWindow(overlay)) panel::reportLastError(host_, kClassName, kSiteDestroyOverlay);
  }
  // The next overlay starts without a band, so its first drag must not try to erase one.
  bandShown_ = false;
}
