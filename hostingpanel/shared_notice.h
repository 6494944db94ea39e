// The notice that names the window the host has just shared: a modal dialog on the menu thread.
// The host's threads hand over the window (keep); the menu thread shows it (show).
#pragma once

#include <windows.h>

#include "notice_titles.h"
#include "panel_state.h"
#include "win/handles.h"

class SharedNotice {
 public:
  static constexpr int kPrefixSize = 50;
  static constexpr int kContinuationSize = 6;
  static constexpr int kTextSize = 242;
  static constexpr int kTitleMax = 95;

  explicit SharedNotice(panel::ErrorReporter report) : report_(report) {}
  SharedNotice(const SharedNotice&) = delete;
  SharedNotice& operator=(const SharedNotice&) = delete;

  // Host's thread, once: the resource library and the dialog's parent; then, when the library
  // gives the panel its icon and menu, the two texts of the notice (each failed load reported).
  void setResources(HMODULE resources, HWND parent) {
    resources_ = resources;
    parent_ = parent;
  }
  void loadTexts();
  // Host's thread: the title of window now, while it surely exists (it may close before the
  // notice shows). forget undoes it when the request could not be handed on.
  void keep(HWND window);
  void forget(HWND window) { titles_.forget(window); }
  // Menu thread: names window in the open notice, or shows one; nothing for a window not kept.
  void show(HWND window);

  const char* text() const { return text_; }
  HGDIOBJ font() const { return font_.get(); }

  // The dialog's messages (window_binding.h).
  INT_PTR onDialogMessage(HWND dialog, UINT message, WPARAM first, LPARAM second);

 private:
  HFONT textFont();

  panel::ErrorReporter report_;
  HMODULE resources_ = nullptr;
  HWND parent_ = nullptr;
  char prefix_[kPrefixSize] = {};
  char continuation_[kContinuationSize] = {};
  char text_[kTextSize] = {};
  NoticeTitles<kTitleMax + 1> titles_;
  win::ScopedFont font_;  // made on first use
};
