// The output manager when the screen changes under it: a new size or monitor layout while shared
// makes the viewers start over from the new gateway configuration.
#include "hosting_output_manager.h"

// Nothing still pending for the old screen is sent (it may lie off the new one, and the viewers'
// pixels no longer match what was sent). The next refresh finds the whole hosted region newly
// hosted and the obscured region newly obscured; the rest of the new screen goes out as not
// shared, so that no pixel of the viewers' picture is left from before. A new palette sends the
// whole hosted region again.
void HostingOutputManager::prepareOutput() {
  if (grabResourcesStale_) {
    const bool announced = screenWidth_ > 0;  // the screen changed while shared
    if (!updateScreenGrabResources(false)) report(kSiteGrabResources);
    sendGatewayConfig();
    if (announced) regions_.startOver(screenWidth_, screenHeight_);
  }
  if (detectPaletteChanges()) regions_.resendHosted();
}
