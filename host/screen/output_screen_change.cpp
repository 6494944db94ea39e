// The output manager when the screen changes under it: a new size or monitor layout while shared
// makes the viewers start over from the new gateway configuration.
#include "hosting_output_manager.h"

void HostingOutputManager::emptyRegions() {
  for (Region* r : {&hosted_, &obscured_, &offScreen_, &notShared_, &newlyHosted_, &newlyObscured_,
                    &changed_, &stillHosted_}) {
    r->setToRect(0, 0, 0, 0);
  }
  notSharedPending_ = newlyHostedPending_ = newlyObscuredPending_ = changedPending_ = false;
}

// Nothing still pending for the old screen is sent (it may lie off the new one, and the viewers'
// pixels no longer match what was sent). The next refresh finds the whole hosted region newly
// hosted and the obscured region newly obscured; the rest of the new screen goes out as not
// shared, so that no pixel of the viewers' picture is left from before.
void HostingOutputManager::startOver() {
  emptyRegions();
  notShared_.setToRect(0, 0, screenWidth_, screenHeight_);
  hostedRegionChanged_ = true;
}
