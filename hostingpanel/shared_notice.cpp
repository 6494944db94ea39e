/*
 * Joins a fixed prefix and a window's title into one text and shows it in a dialog, one at a time.
 * keep stores the title under its window handle; show takes it out again, builds text_ and either
 * redraws the open dialog or runs a new one. The open dialog is known through
 * menuThread().openNotice, which onDialogMessage sets and clears. setResources has to come before
 * loadTexts and show.
 */
#include "shared_notice.h"

#include "panel_drawing.h"
#include "panel_resources.h"
#include "panel_sites.h"
#include "window_binding.h"

using namespace panel::sites;

void SharedNotice::loadTexts() {
  // The result is the number of characters copied, cut to fit the buffer with its terminator: at
  // most 49 for prefix_ and 5 for continuation_.
  if (LoadStringA(resources_, HPR_STR_NOTICE_PREFIX, prefix_, sizeof(prefix_)) <= 0) {
    report_(kSiteNoticePrefix);
  }
  if (LoadStringA(resources_, HPR_STR_CONTINUATION, continuation_, sizeof(continuation_)) <= 0) {
    report_(kSiteContinuation);
  }
}

void SharedNotice::keep(HWND window) {
  char title[kTitleMax + 1];
  panel::readWindowTitle(window, title, sizeof(title));
  titles_.keep(window, title);
}

HFONT SharedNotice::textFont() {
  if (!font_) {
    win::ScopedGetDC screen(nullptr);
    int height = -MulDiv(8, screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96, 72);
    font_.reset(CreateFontA(height, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg"));
    // A failed creation leaves font_ empty, so the next paint tries, and reports, again.
    if (!font_) report_(kSiteNoticeFont);
  }
  return font_.get();
}

void SharedNotice::show(HWND window) {
  char title[kTitleMax + 1];
  if (!titles_.take(window, title)) return;
  int length = panel::copyBounded(text_, sizeof(text_), prefix_);
  // The longest case fits: 49 prefix characters plus 96 bytes of title and terminator make 145 of
  // the 242 in text_.
  panel::copyBounded(text_ + length, kTitleMax + 1, title);
  HWND open = panel::menuThread().openNotice.load();
  if (open) {
    // A notice is up already: it names the new window instead of stacking another dialog.
    panel::centreOnDesktop(open, HWND_TOP);
    InvalidateRect(open, nullptr, TRUE);
    return;
  }
  if (!resources_) return;
  INT_PTR result =
      DialogBoxParamA(resources_, HPR_SHARED_DLG, parent_, panel::boundDialogProc<SharedNotice>,
                      reinterpret_cast<LPARAM>(this));
  if (result == -1) report_(kSiteNoticeDialog);
  panel::menuThread().openNotice = nullptr;
}

INT_PTR SharedNotice::onDialogMessage(HWND dialog, UINT message, WPARAM first, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Set here because DialogBoxParamA gives show no handle while the dialog is up.
      panel::menuThread().openNotice = dialog;
      panel::centreOnDesktop(dialog, HWND_TOP);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc) drawNoticeText(dialog, dc, text_, continuation_, textFont());
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(first) != IDOK && LOWORD(first) != IDCANCEL) return FALSE;
      [[fallthrough]];
    case WM_CLOSE:
      panel::menuThread().openNotice = nullptr;
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
