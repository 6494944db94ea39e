/*
 * Keeps the pending areas in step with the engine by region arithmetic. When the hosted region is
 * marked changed, refresh compares old and new regions and moves the differences between areas;
 * otherwise it only adds what the scan finds. In all of it, a.excludeFrom(&b) takes a out of b.
 */
#include "output_regions.h"

namespace {

void replace(Region& target, const ReadableRegion& with) {
  // Empties target first, so with must not be the same region.
  target.setToRect(0, 0, 0, 0);
  with.addTo(&target);
}

}  // namespace

OutputRegions::PendingCopy::PendingCopy(const OutputRegions& regions)
    : areas_{Region(&regions.areas_[kNotShared]), Region(&regions.areas_[kNewlyObscured]),
             Region(&regions.areas_[kNewlyHosted]), Region(&regions.areas_[kChanged])},
      pending_{regions.pending_[kNotShared], regions.pending_[kNewlyObscured],
               regions.pending_[kNewlyHosted], regions.pending_[kChanged]} {}

void OutputRegions::refresh(OutputRegionSource& source) {
  Region scanArea;
  if (hostedRegionChanged_) {
    // Cleared before the engine is asked, so a mark set from here on survives for
    // takeBackIfHostedChanged and the next refresh.
    hostedRegionChanged_ = false;
    refreshHostedRegion(source);
    refreshObscuredRegion(source);
    Region noDraw;
    source.retrieveNoDrawRegion(&noDraw);
    noDraw.excludeFrom(&areas_[kNotShared]);
    // Newly hosted parts are sent whole, so only what stayed hosted needs a scan.
    stillHosted_.addTo(&scanArea);
    for (Area a : {kNotShared, kNewlyHosted, kNewlyObscured}) pending_[a] = !areas_[a].isEmpty();
  } else {
    hosted_.addTo(&scanArea);
  }
  Region& changed = areas_[kChanged];
  // Places already waiting as changed are not scanned again.
  changed.excludeFrom(&scanArea);
  source.scanChanges(&scanArea).addTo(&changed);
  pending_[kChanged] = !changed.isEmpty();
}

void OutputRegions::refreshHostedRegion(OutputRegionSource& source) {
  // With 0 to 100 hosted before and 40 to 140 now, 40 to 100 is still hosted, 0 to 40 is gone and
  // 100 to 140 is fresh.
  Region old(&hosted_);
  replace(stillHosted_, hosted_);
  hosted_.setToRect(0, 0, 0, 0);
  source.retrieveHostedRegion(&hosted_);
  replace(offScreen_, hosted_);
  offScreen_.excludeXRect(XRect(0, 0, source.screenWidth(), source.screenHeight()));
  offScreen_.excludeFrom(&hosted_);
  // still-hosted := hosted & still-hosted
  Region notHosted(&stillHosted_);
  hosted_.excludeFrom(&notHosted);
  notHosted.excludeFrom(&stillHosted_);
  Region gone(&old);
  hosted_.excludeFrom(&gone);
  Region fresh(&hosted_);
  old.excludeFrom(&fresh);
  gone.excludeFrom(&areas_[kNewlyHosted]);
  gone.excludeFrom(&areas_[kChanged]);
  gone.addTo(&areas_[kNotShared]);
  // A place that left and came back before it was sent must not be reported as not shared.
  fresh.excludeFrom(&areas_[kNotShared]);
  fresh.excludeFrom(&areas_[kChanged]);
  fresh.addTo(&areas_[kNewlyHosted]);
}

void OutputRegions::refreshObscuredRegion(OutputRegionSource& source) {
  // Uses hosted_ as just refreshed, so it must run after refreshHostedRegion.
  Region old(&obscured_);
  obscured_.setToRect(0, 0, 0, 0);
  source.retrieveObscuredRegion(&obscured_);
  offScreen_.addTo(&obscured_);
  obscured_.clipToPositive();
  // none off the screen
  obscured_.intersectInThis(XRect(0, 0, source.screenWidth(), source.screenHeight()));
  Region newly(&obscured_);
  old.excludeFrom(&newly);
  Region uncovered(&old);
  obscured_.excludeFrom(&uncovered);
  newly.addTo(&areas_[kNewlyObscured]);
  // Covered places leave the other areas, so they are reported only as obscured.
  newly.excludeFrom(&areas_[kNewlyHosted]);
  newly.excludeFrom(&areas_[kNotShared]);
  newly.excludeFrom(&areas_[kChanged]);
  hosted_.excludeFrom(&uncovered);
  uncovered.addTo(&areas_[kNotShared]);
}

void OutputRegions::resendHosted() {
  // The next refresh then finds its whole scan area already pending and scans nothing.
  replace(areas_[kChanged], hosted_);
  pending_[kChanged] = true;
}

void OutputRegions::empty() {
  for (Region* r : {&hosted_, &obscured_, &offScreen_, &stillHosted_}) r->setToRect(0, 0, 0, 0);
  for (Region& r : areas_) r.setToRect(0, 0, 0, 0);
  for (bool& p : pending_) p = false;
}

void OutputRegions::startOver(int screenWidth, int screenHeight) {
  empty();
  areas_[kNotShared].setToRect(0, 0, screenWidth, screenHeight);
  // No flag is set here; the mark makes the next refresh work them out.
  hostedRegionChanged_ = true;
}

bool OutputRegions::takeBackIfHostedChanged(const PendingCopy& saved) {
  // refresh cleared the mark, so finding it set means the change came later. It stays set for the
  // next refresh.
  if (!hostedRegionChanged_ || sendDespiteHostedChange_) return false;
  for (int a = 0; a < kAreaCount; ++a) {
    replace(areas_[a], saved.areas_[a]);
    pending_[a] = saved.pending_[a];
  }
  return true;
}

bool OutputRegions::anyPending() const {
  for (bool p : pending_) {
    if (p) return true;
  }
  return false;
}
