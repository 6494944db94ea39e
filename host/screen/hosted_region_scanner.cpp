/*
 * Runs one comparison pass over a region, joining the comparison rules in core_ to the pixels of
 * source_. A stale mark makes the next scan, grab or palette check refresh the source and attach
 * its copy to core_ again before anything else. The two static functions are plain callbacks
 * through which core_ reaches the source.
 */
#include "hosted_region_scanner.h"

#include "gdi_screen_source.h"
#include "registry_names.h"
#include "registry_settings.h"

namespace {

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
  // Results don't add up between calls: a caller must take changedRegion() before the next pass.
  changed_.setToRect(0, 0, 0, 0);
  XRect bounds;
  if (region && !region->isEmpty() && region->fetchBoundsXRect(&bounds) && core_.hasCopy()) {
    core_.beginPass(bounds.bottom - bounds.top);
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
  // Reached even when there was nothing to scan, so each pass reports its outcome to the rules.
  core_.endPass(found);
  return found;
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
