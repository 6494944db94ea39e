// Finds the parts of the hosted region whose pixels differ from what the viewers were last sent,
// and grabs pixels for sending. The comparison rules are ScanCore's; the pixels come from a
// ScreenSource (the display through GDI unless another is given). Runs on the application
// thread only, inside the engine's lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../regions/region.h"
#include "input_focus.h"
#include "scan_core.h"
#include "screen_services.h"
#include "screen_source.h"

class HCHIInterface;

class HostedRegionScanner {
 public:
  // errors: where failed platform calls are reported (may be null); source: where pixels come
  // from, borrowed (null: the display).
  explicit HostedRegionScanner(HCHIInterface* errors, ScreenSource* source = nullptr);
  ~HostedRegionScanner();
  HostedRegionScanner(const HostedRegionScanner&) = delete;
  HostedRegionScanner& operator=(const HostedRegionScanner&) = delete;

  // Scans region; afterwards changedRegion() holds what changed. True when something did.
  bool constructUpdatedRegion(ReadableRegion* region);
  Region& changedRegion() { return changed_; }
  // Refreshes the screen copy over rect, then writes rect's pixels into buffer in format's depth
  // (rows top-down, each padded to 4 bytes). format's width and height are set to rect's.
  bool grabDIBToSend(const XRect& rect, DibFormat& format, uint8_t* buffer);
  // A tick begins: what was read from the screen before is not used again.
  void beginTick() { source_->beginTick(); }
  // Parts of rect, from its top down, are about to be grabbed (the rest stays pending).
  void expectGrabs(const XRect& rect) { source_->expectGrabs(rect); }
  // 8-bit output: true when the system palette changed; format's colour table then holds it.
  bool detectPaletteChanges(DibFormat& format);
  void markResourcesStale() { resourcesStale_ = true; }
  // The screen as the coordinator sees it now: size and depth for the copy, the platform and
  // layered windows for the grab's raster operation.
  void setScreenFacts(const ScreenFacts& facts) {
    screen_ = facts.screen;
    source_->setFacts(facts);
  }
  // Keyboard or mouse input went to the applications at tick count now (click: a mouse button,
  // at `at` in screen coordinates): the passes of a short while first compare where it went at
  // every line.
  void noteInput(bool click, POINT at, DWORD now);
  // For tests: whether passes at now compare where input (a click) went.
  bool isInputNoted(DWORD now) const { return static_cast<int32_t>(inputUntil_ - now) > 0; }
  bool isClickNoted(DWORD now) const { return static_cast<int32_t>(clickUntil_ - now) > 0; }

  const ScanCore& rules() const { return core_; }
  int currentGap() const { return core_.currentGap(); }
  int scanlineGap() const { return core_.scanlineGap(); }
  int startScanline() const { return core_.startScanline(); }
  int minimumGap() const { return core_.minimumGap(); }
  int maximumGap() const { return core_.maximumGap(); }
  static int startlineCycleOffset(int k, int gap) { return ScanCore::startlineCycleOffset(k, gap); }

 private:
  void updateResources();
  // The rectangles where the noted input went, or where the caret moved to, for the pass that
  // begins.
  void addInputFocus(DWORD now);
  static const uint8_t* readLine(void* source, int y, int x0, int x1);
  static void expectLines(void* source, int from, int to);

  std::unique_ptr<ScreenSource> ownSource_;
  ScreenSource* source_;
  ScanCore core_;
  std::vector<ScanRect> found_;
  bool resourcesStale_ = true;
  Region changed_;
  VirtualScreen screen_;
  // Until when (tick counts) where the input went is compared at every line.
  DWORD inputUntil_ = 0;
  DWORD clickUntil_ = 0;
  POINT clickAt_{};
  CaretPlace lastCaret_;
};
