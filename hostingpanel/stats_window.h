// The statistics window: a modeless dialog that draws the viewers' three latency figures as
// bars. Lives on the thread that opens it (the host's), which calls everything here.
#pragma once

#include <windows.h>

#include "panel_drawing.h"
#include "panel_state.h"
#include "win/handles.h"

class StatsWindow {
 public:
  // Makes the drawing objects; failures are reported through report.
  explicit StatsWindow(panel::ErrorReporter report);
  StatsWindow(const StatsWindow&) = delete;
  StatsWindow& operator=(const StatsWindow&) = delete;
  ~StatsWindow();

  // Each figure limited to 0..kLatencyLimit; the open window is redrawn.
  void setLatencies(int first, int second, int third);
  // Opens the dialog from resources, owned by parent, drawn at once and in front.
  void open(HMODULE resources, HWND parent);
  void close();
  bool isOpen() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  const int* latencies() const { return latency_; }
  HGDIOBJ pen() const { return pen_.get(); }
  HGDIOBJ font() const { return font_.get(); }

  // The dialog's messages (window_binding.h).
  INT_PTR onDialogMessage(HWND dialog, UINT message, WPARAM first, LPARAM second);

 private:
  panel::ErrorReporter report_;
  HWND window_ = nullptr;
  int latency_[3] = {};
  win::ScopedPen pen_;
  HBRUSH captionBrush_ = nullptr;  // system brushes: never deleted
  HBRUSH faceBrush_ = nullptr;
  win::ScopedFont font_;
};
