// The panel's two small windows: the statistics window with its latency bars, and the notice
// naming the window just shared (host's threads and the menu thread, as each operation says).
#include "hcm_messages.h"
#include "hosting_panel_zelt.h"
#include "menu_thread.h"
#include "panel_drawing.h"
#include "panel_resources.h"
#include "panel_sites.h"
#include "panel_state.h"

using namespace panel::sites;

// ---- Statistics window ----

void HostingPanelZELT::displayLatency(int first, int second, int third) {
  panel::deliverQueuedErrors(host_);
  int values[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    // Figures come from the viewers: a negative one would draw its bar backwards.
    latency_[i] = values[i] > kLatencyLimit ? kLatencyLimit : (values[i] < 0 ? 0 : values[i]);
  }
  // TRUE erases the background first, so a bar that got shorter leaves no remains. The painting
  // itself comes later, with WM_PAINT, and uses the figures held by then.
  if (statsWindow_) InvalidateRect(statsWindow_, nullptr, TRUE);
}

// statsWindow_ decides the direction: set means this call closes the window, null means it opens
// one.
void HostingPanelZELT::toggleStatsWindow() {
  panel::deliverQueuedErrors(host_);
  if (statsWindow_) {
    HWND stats = statsWindow_;
    // Cleared first because DestroyWindow sends messages to StatsDlgProc before it returns, and
    // the handle must no longer count as open then.
    statsWindow_ = nullptr;
    if (!DestroyWindow(stats)) report(kSiteDestroyStats);
    return;
  }
  if (!resources_) return;
  statsWindow_ = CreateDialogParamA(resources_, HPR_STATS_DLG, host_ ? host_->getHwnd() : nullptr,
                                    StatsDlgProc, reinterpret_cast<LPARAM>(this));
  if (!statsWindow_) {
    report(kSiteStatsDialog);
    return;
  }
  ShowWindow(statsWindow_, SW_SHOW);
  UpdateWindow(statsWindow_);
  if (!SetForegroundWindow(statsWindow_)) report(kSiteStatsForeground);
}

INT_PTR CALLBACK StatsDlgProc(HWND dialog, UINT message, WPARAM, LPARAM second) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, second);
    return TRUE;
  }
  auto* owner = reinterpret_cast<HostingPanelZELT*>(GetWindowLongPtrA(dialog, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no owner yet. The pointer is compared with the living
  // panel before anything is read through it.
  if (!owner || owner != panel::livingPanel.load()) return FALSE;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc) {
        RECT client{};
        GetClientRect(dialog, &client);
        drawLatencyBars(dc, client.right, client.bottom, owner->latency_,
                        {owner->statsPen_.get(), owner->captionBrush_, owner->faceBrush_,
                         owner->statsFont_.get()});
      }
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_CLOSE:
      // With statsWindow_ already null, the toggle would open a new window instead of closing this
      // one.
      if (owner->statsWindow_ == dialog) owner->toggleStatsWindow();
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- Shared-window notice ----

void HostingPanelZELT::notifyAppShared(HWND window) {
  panel::deliverQueuedErrors(host_);
  // The title now, while the window surely exists: it may close before the notice shows.
  char title[kNoticeTitleMax + 1];
  panel::readWindowTitle(window, title, sizeof(title));
  // Stored before the post, since the menu thread may pick the message up before PostMessageA
  // returns, and showSharedNotice shows nothing without a kept title.
  noticeTitles_.keep(window, title);
  HWND menuWindow = panel::menuThread().menuWindow.load();
  if (!menuWindow || !PostMessageA(menuWindow, HPM_APP_SHARED, reinterpret_cast<WPARAM>(this),
                                   reinterpret_cast<LPARAM>(window))) {
    report(kSitePostAppShared);
    noticeTitles_.forget(window);
  }
}

HFONT HostingPanelZELT::noticeFont() {
  if (!noticeFont_) {
    win::ScopedGetDC screen(nullptr);
    // Eight points in pixels, negative to ask for character height rather than cell height: at 96
    // dpi 8 * 96 / 72 rounds to 11, giving -11; at 120 dpi it gives -13. Without a screen DC 96 is
    // assumed.
    int height = -MulDiv(8, screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96, 72);
    noticeFont_.reset(CreateFontA(height, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg"));
    if (!noticeFont_) report(kSiteNoticeFont);
  }
  return noticeFont_.get();
}

void HostingPanelZELT::showSharedNotice(HWND window) {
  char title[kNoticeTitleMax + 1];
  if (!noticeTitles_.take(window, title)) return;
  int length = panel::copyBounded(noticeText_, sizeof(noticeText_), noticePrefix_);
  // The title goes straight after the prefix, overwriting its terminator, so noticeText_ must have
  // room for kNoticeTitleMax + 1 bytes beyond the longest prefix.
  panel::copyBounded(noticeText_ + length, kNoticeTitleMax + 1, title);
  HWND open = panel::menuThread().openNotice.load();
  if (open) {
    // A notice is up already: it names the new window instead of stacking another dialog.
    panel::centreOnDesktop(open, HWND_TOP);
    InvalidateRect(open, nullptr, TRUE);
    return;
  }
  if (!resources_) return;
  // Returns only once the dialog has ended, but its own message loop keeps dispatching: a further
  // request can re-enter this method on the same thread and take the branch above.
  INT_PTR result = DialogBoxParamA(resources_, HPR_SHARED_DLG, host_ ? host_->getHwnd() : nullptr,
                                   SharedDlgProc, reinterpret_cast<LPARAM>(this));
  if (result == -1) report(kSiteNoticeDialog);
  panel::menuThread().openNotice = nullptr;
}

INT_PTR CALLBACK SharedDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, second);
    panel::menuThread().openNotice = dialog;
    panel::centreOnDesktop(dialog, HWND_TOP);
    return TRUE;
  }
  auto* owner = reinterpret_cast<HostingPanelZELT*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc && owner && owner == panel::livingPanel.load()) {
        drawNoticeText(dialog, dc, owner->noticeText_, owner->continuation_, owner->noticeFont());
      }
      // Reached even without a living owner: BeginPaint and EndPaint mark the area as painted,
      // otherwise WM_PAINT would keep coming.
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(first) != IDOK && LOWORD(first) != IDCANCEL) return FALSE;
      [[fallthrough]];
    case WM_CLOSE:
      // EndDialog only flags the modal loop to stop, so the handle is withdrawn first and a later
      // request does not reuse a closing dialog.
      panel::menuThread().openNotice = nullptr;
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
