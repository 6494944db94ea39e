#include "hosted_region_scanner.h"

#include "gdi_screen_source.h"
#include "input_focus.h"
#include "registry_names.h"
#include "registry_settings.h"

namespace {

// How long after input the passes compare where it went at every line: notepad repaints within
// 10 ms (typed_key_bench), slower applications and the input thread's own delay within a few
// ticks.
constexpr DWORD kInputFocusMs = 250;

ScanCore makeRules() {
  int minimum = HRS_DEFAULT_MIN_SCAN;
  int maximum = HRS_DEFAULT_MAX_SCAN;
  COM_ReadRegistryInt32(HRS_REG_SECTION, HRS_REG_MIN_SCAN_ENTRY, HRS_DEFAULT_MIN_SCAN, &minimum);
  COM_ReadRegistryInt32(HRS_REG_SECTION, HRS_REG_MAX_SCAN_ENTRY, HRS_DEFAULT_MAX_SCAN, &maximum);
  return ScanCore(minimum, maximum);
}

}  // namespace

// Without a given source it makes its own and keeps it in ownSource_, which is declared before
// source_ and so is ready when source_ takes its pointer.
HostedRegionScanner::HostedRegionScanner(HCHIInterface* errors, ScreenSource* source)
    : ownSource_(source ? nullptr : std::make_unique<GdiScreenSource>(errors)),
      source_(source ? source : ownSource_.get()),
      core_(makeRules()) {}

HostedRegionScanner::~HostedRegionScanner() {
  core_.detachCopy();
}

void HostedRegionScanner::updateResources() {
  resourcesStale_ = false;
  source_->update();
  const CopyView view = source_->copy();
  // Attached again after each update, since the copy's address, size and depth may differ from
  // before.
  core_.attachCopy(view.bits, view.stride, view.width, view.height, view.bytesPerPixel);
}

bool HostedRegionScanner::constructUpdatedRegion(ReadableRegion* region) {
  if (resourcesStale_) updateResources();
  changed_.setToRect(0, 0, 0, 0);
  XRect bounds;
  if (region && !region->isEmpty() && region->fetchBoundsXRect(&bounds) && core_.hasCopy()) {
    core_.beginPass(bounds.bottom - bounds.top);
    addInputFocus(GetTickCount());
    source_->beginScan();
    const ScanLineSource lines{&HostedRegionScanner::readLine, source_,
                               &HostedRegionScanner::expectLines};
    XRect rect;
    if (region->fetchRectFirst(&rect)) {
      do {
        found_.clear();
        core_.scanRect(ScanRect{rect.left, rect.top, rect.right, rect.bottom}, lines, found_);
        for (const ScanRect& r : found_) changed_.addXRect(r.left, r.top, r.right, r.bottom);
      } while (region->fetchRectNext(&rect));
      region->fetchRectEnd();
    }
  }
  bool found = !changed_.isEmpty();
  core_.endPass(found);
  return found;
}

void HostedRegionScanner::noteInput(bool click, POINT at, DWORD now) {
  inputUntil_ = now + kInputFocusMs;
  if (click) {
    clickUntil_ = inputUntil_;
    clickAt_ = at;
  }
}

void HostedRegionScanner::addInputFocus(DWORD now) {
  // A caret that moved since the last pass had a key behind it that no input notice told of (a
  // program's typing, characters posted to the window): its band is compared at every line too.
  const CaretPlace caret = readCaretPlace();
  const bool caretMoved = caret.window && !(caret == lastCaret_);
  lastCaret_ = caret;
  if (!isInputNoted(now) && !caretMoved) return;
  const InputFocusRects focus = readInputFocus(caret, isClickNoted(now), clickAt_);
  for (int i = 0; i < focus.count; ++i) {
    const XRect r = screen_.toViewer(focus.rects[i]);
    core_.addDenseRect(ScanRect{r.left, r.top, r.right, r.bottom});  // met with the area later
  }
}

const uint8_t* HostedRegionScanner::readLine(void* source, int y, int x0, int x1) {
  return static_cast<ScreenSource*>(source)->readLine(y, x0, x1);
}

void HostedRegionScanner::expectLines(void* source, int from, int to) {
  static_cast<ScreenSource*>(source)->expectLines(from, to);
}

bool HostedRegionScanner::grabDIBToSend(const XRect& rect, DibFormat& format, uint8_t* buffer) {
  if (resourcesStale_) updateResources();
  return source_->grabToSend(rect, format, buffer);
}

bool HostedRegionScanner::detectPaletteChanges(DibFormat& format) {
  if (resourcesStale_) updateResources();
  return source_->detectPaletteChanges(format);
}
