/*
 * Keeps three latency figures and paints them as bars in a modeless dialog. setLatencies stores
 * the figures and invalidates the window; the drawing follows when WM_PAINT reaches
 * onDialogMessage, which reads latency_ afresh. window_ is the open state shared by open, close
 * and the message handler.
 */
#include "stats_window.h"

#include "panel_resources.h"
#include "panel_sites.h"
#include "window_binding.h"

using namespace panel::sites;

// The caption colour is read once for the pen, which keeps it for the object's lifetime. The
// font's positive height of 6 means cell height, not character height.
StatsWindow::StatsWindow(panel::ErrorReporter report)
    : report_(report),
      pen_(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_ACTIVECAPTION))),
      captionBrush_(GetSysColorBrush(COLOR_ACTIVECAPTION)),
      faceBrush_(GetSysColorBrush(COLOR_BTNFACE)),
      font_(CreateFontA(6, 0, 0, 0, 300, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        "MS Shell Dlg")) {}

StatsWindow::~StatsWindow() {
  // Runs before the members are destroyed, so the window is closed while the pen and font it
  // paints with still exist.
  close();
}

void StatsWindow::setLatencies(int first, int second, int third) {
  int values[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    // Figures come from the viewers: a negative one would draw its bar backwards.
    latency_[i] = values[i] > kLatencyLimit ? kLatencyLimit : (values[i] < 0 ? 0 : values[i]);
  }
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void StatsWindow::open(HMODULE resources, HWND parent) {
  if (window_ || !resources) return;
  window_ = CreateDialogParamA(resources, HPR_STATS_DLG, parent,
                               panel::boundDialogProc<StatsWindow>, reinterpret_cast<LPARAM>(this));
  if (!window_) {
    report_(kSiteStatsDialog);
    return;
  }
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  if (!SetForegroundWindow(window_)) report_(kSiteStatsForeground);
}

void StatsWindow::close() {
  if (!window_) return;
  HWND stats = window_;
  // DestroyWindow sends messages back into onDialogMessage; with window_ already null, a WM_CLOSE
  // among them cannot start a second close.
  window_ = nullptr;
  if (!DestroyWindow(stats)) {
    report_(kSiteDestroyStats);
    // Left to its thread: it must not reach this object any more.
    panel::unbindDialog(stats);
  }
}

INT_PTR StatsWindow::onDialogMessage(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc) {
        RECT client{};
        GetClientRect(dialog, &client);
        drawLatencyBars(dc, client.right, client.bottom, latency_,
                        {pen_.get(), captionBrush_, faceBrush_, font_.get()});
      }
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_CLOSE:
      if (window_ == dialog) close();
      return TRUE;
    default:
      return FALSE;
  }
}
