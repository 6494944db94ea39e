/*
 * Wires the region bookkeeping, the scanner, the packer and the timers to the engine's services
 * and its outbound queue. Timer messages enter through two static callbacks and go to the tick
 * driver, which does its work by calling the private overrides here. Refreshing the regions calls
 * back for the engine's regions and the scan; packing calls back for pixels, and a grab may queue
 * a palette message on the way. Marks carry a screen or hosted-region change from its notification
 * to the tick that acts on it.
 */
#include "hosting_output_manager.h"

#include <algorithm>
#include <cstring>

#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hosting_contract.h"
#include "registry_names.h"
#include "registry_settings.h"

// Set at the end of construction and cleared before the members go. The static timer callbacks
// test it before they use their data pointer, so a timer message arriving after destruction is
// dropped.
bool HOMExists = false;

namespace {

// Upper bound for the buffer setting, so that a configured message size never exceeds the large
// send buffer.
constexpr int kMaxMessage = static_cast<int>(kVgpLargeBufferSize);
constexpr int kMouseTickMs = 50;
// From input to the tick that finds its repaint: notepad under Wine shows a typed character 5 to
// 7 ms after the key (median; 7 to 9 ms at the 95th percentile, at most 10 ms, typed_key_bench).
constexpr int kInputRepaintMs = 10;

constexpr char kModuleText[] = "HostingOutputManager";

// Adds the time from its making to its end to a phase's sum.
class PhaseTimer {
 public:
  PhaseTimer(TickClock& clock, double& sum)
      : clock_(clock), sum_(sum), start_(clock.microseconds()) {}
  // Runs on each way out of the scope, so a phase that returns early, such as a failed grab, is
  // counted too.
  ~PhaseTimer() { sum_ += clock_.microseconds() - start_; }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  TickClock& clock_;
  double& sum_;
  double start_;
};

// Japanese-locale platforms send a message even when the hosted region changed while packing.
bool sendsDespiteHostedChange() {
  char language[8] = {};
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  bool major5 = GetVersionExA(&version) && version.dwMajorVersion >= 5;
#pragma GCC diagnostic pop
  // When the version or the locale cannot be read the answer is false, and messages are taken back
  // as on other platforms.
  return major5 &&
         GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, language, sizeof(language)) &&
         strcmp(language, "0411") == 0;
}

}  // namespace

HostingOutputManager::Settings HostingOutputManager::readSettings() {
  int tickPeriod = HOM_DEFAULT_TIME, bufferSize = HOM_DEFAULT_BUFFER,
      compress = HOM_DEFAULT_COMPRESS;
  // The variables already hold the defaults, so they are valid even if a read leaves them alone.
  // The clamps below then turn a period of 0 into 1 and a buffer of 10 into 64.
  COM_ReadRegistryInt32(HOM_REG_SECTION, HOM_REG_TIME_ENTRY, HOM_DEFAULT_TIME, &tickPeriod);
  COM_ReadRegistryInt32(HOM_REG_SECTION, HOM_REG_BUFFER_ENTRY, HOM_DEFAULT_BUFFER, &bufferSize);
  COM_ReadRegistryBool(HOM_REG_SECTION, HOM_REG_COMPRESS_ENTRY, HOM_DEFAULT_COMPRESS, &compress);
  // Settings are outside input: a period below 1 ms or a buffer outside the message area would
  // stall or overflow the pipeline.
  return Settings{std::clamp(tickPeriod, 1, 60000), std::clamp(bufferSize, 64, kMaxMessage),
                  compress != 0};
}

// Members are built in the order the class declares them, not the order written here. The driver
// takes references to the regions, queue, timers and clock and reads settings_, so those must stay
// declared before it.
HostingOutputManager::HostingOutputManager(int bytesPerPixel, HCHIInterface& host,
                                           PeriodTimer& timer, OutboundQueue& queue,
                                           ScreenServices& services, int osVersion,
                                           ScreenSource* source)
    : host_(host),
      queue_(queue),
      services_(services),
      settings_(readSettings()),
      regions_(sendsDespiteHostedChange()),
      tickQueue_(queue),
      periodicTimer_(timer, host, HOMTimerCallback, this, false),
      oneShotTimer_(timer, host, HOMOneShotCallback, this, true),
      scanner_(&host, source),
      bytesPerPixel_(bytesPerPixel),
      colourDepth_(8 * bytesPerPixel),
      driver_(regions_, tickQueue_, periodicTimer_, oneShotTimer_, clock_, *this,
              settings_.tickPeriod),
      mousePointer_(host, timer, queue, services, osVersion) {
  packer_.configure(settings_.bufferSize, settings_.compress);
  memset(paletteCopy_, kUnsentPaletteByte, sizeof(paletteCopy_));
  HOMExists = true;
}

HostingOutputManager::~HostingOutputManager() {
  HOMExists = false;
}

// ---- Notifications ----

void HostingOutputManager::notifyHostingStarted() {
  // Stale at the first start, after each stop and after a screen change. Only here may the format
  // be reduced to 8 bits; a change while shared keeps the requested depth.
  if (grabResourcesStale_) {
    refreshScreenFacts();
    if (!updateScreenGrabResources(true)) report(kSiteGrabResources);
    sendGatewayConfig();
  }
  hostingActive_ = true;
  mousePointer_.notifyHostingStarted();
}

void HostingOutputManager::notifyHostingStopped() {
  hostingActive_ = false;
  mousePointer_.notifyHostingStopped();
  driver_.stopPeriodicTimer();
  regions_.empty();
  // The size must be zero before the configuration is sent, since that reads it. Zero also makes
  // the next start rebuild the format, because no readable screen matches it.
  screenWidth_ = 0;
  screenHeight_ = 0;
  sendGatewayConfig();
  grabResourcesStale_ = true;
}

void HostingOutputManager::notifyHostedRegionChanged() {
  // Marked even while hosting is off, so the first refresh after a start takes the region anew.
  // Only the timers depend on hosting.
  regions_.markHostedRegionChanged();
  mousePointer_.notifyHostedRegionChanged();
  if (!hostingActive_) return;
  driver_.startOneShotTimer(driver_.pacing().oneShotDelay());
  driver_.startPeriodicTimer(driver_.tickPeriod());
}

void HostingOutputManager::notifyMouseInput(int, int) {
  mousePointer_.setLastClickTime();
  services_.noteScreenActivity();
  driver_.startOneShotTimer(kMouseTickMs);
}

void HostingOutputManager::notifyInputForScan(bool click, int x, int y) {
  scanner_.noteInput(click, POINT{x, y}, GetTickCount());
  services_.noteScreenActivity();
  if (hostingActive_) driver_.startOneShotTimer(kInputRepaintMs);
}

void HostingOutputManager::notifyBandwidthChange(int bandwidth) {
  driver_.setBandwidthMessageSize(
      OutputTickPacing::messageSizeForBandwidth(bandwidth, settings_.bufferSize));
}

void HostingOutputManager::notifyScreenConfigChange() {
  // Only marks: the next prepareOutput or hosting start does the rebuilding, so several notices in
  // a row cost one rebuild.
  grabResourcesStale_ = true;
  scanner_.markResourcesStale();
}

void HostingOutputManager::report(int site) {
  // Reads the thread's last error, so make no other platform call between the failure and this
  // report.
  host_.setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

void HostingOutputManager::refreshScreenFacts() {
  scanner_.setScreenFacts(services_.retrieveScreenFacts());
}

void HostingOutputManager::checkForChanges() {
  PhaseTimer timer(clock_, driver_.phases().checkUs);
  services_.checkForChanges();
  refreshScreenFacts();
}

// ---- The tick ----

void HostingOutputManager::HOMTimerCallback(void* data) {
  if (!HOMExists || !data) return;
  static_cast<HostingOutputManager*>(data)->driver_.runTicks();
}

void HostingOutputManager::HOMOneShotCallback(void* data) {
  if (!HOMExists || !data) return;
  static_cast<HostingOutputManager*>(data)->driver_.oneShotFired();
}

bool HostingOutputManager::timerCallback() {
  return driver_.tick();
}

void HostingOutputManager::refreshRegions() {
  PhaseTimer timer(clock_, driver_.phases().regionsUs);
  // The refresh calls back into retrieveHostedRegion, scanChanges and the others, so the time of
  // the scan is part of this phase.
  regions_.refresh(*this);
}

const ReadableRegion& HostingOutputManager::scanChanges(ReadableRegion* area) {
  scanner_.constructUpdatedRegion(area);
  return scanner_.changedRegion();
}

namespace {

ScanRect toScanRect(const XRect& r) {
  return ScanRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                  static_cast<int>(r.bottom)};
}

// A region as the packer drains it.
class RegionDrain final : public PackRegion {
 public:
  // Borrows the region: rectangles the packer takes are gone from the pending area itself, which
  // is why a message that must not go out needs a saved copy to restore from.
  explicit RegionDrain(Region& region) : region_(region) {}
  bool isEmpty() const override { return region_.isEmpty(); }
  bool removeRectFirst(ScanRect* out) override {
    return take(region_.removeRectFirst(&rect_), out);
  }
  bool removeRectNext(ScanRect* out) override { return take(region_.removeRectNext(&rect_), out); }
  void removeRectEnd() override { region_.removeRectEnd(); }
  void addRect(const ScanRect& r) override { region_.addXRect(r.left, r.top, r.right, r.bottom); }

 private:
  bool take(bool got, ScanRect* out) {
    if (got) *out = toScanRect(rect_);
    return got;
  }
  Region& region_;
  XRect rect_;
};

}  // namespace

int HostingOutputManager::packMessage(uint8_t* buffer, int messageSize) {
  using A = OutputRegions;
  const uint8_t pixels = colourDepth_ == 8 ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24;
  RegionDrain notShared(regions_.area(A::kNotShared)),
      newlyObscured(regions_.area(A::kNewlyObscured)), newlyHosted(regions_.area(A::kNewlyHosted)),
      changed(regions_.area(A::kChanged));
  const PackSource sources[4] = {
      {&notShared, VGP_SCREEN_NOT_SHARED, &regions_.pending(A::kNotShared)},
      {&newlyObscured, VGP_SCREEN_OBSCURED, &regions_.pending(A::kNewlyObscured)},
      {&newlyHosted, pixels, &regions_.pending(A::kNewlyHosted)},
      {&changed, pixels, &regions_.pending(A::kChanged)},
  };
  // The packer's figure is a running total, so only the difference belongs to this message: 900
  // before and 1250 after adds 350.
  const double compressBefore = packer_.compressUs();
  const int length = packer_.pack(buffer, messageSize, bytesPerPixel_, sources, *this);
  driver_.phases().compressUs += packer_.compressUs() - compressBefore;
  return length;
}

void HostingOutputManager::expectGrabs(const ScanRect& rect) {
  scanner_.expectGrabs(XRect(rect.left, rect.top, rect.right, rect.bottom));
}

bool HostingOutputManager::grab(const ScanRect& rect, uint8_t* buffer) {
  // Until updateScreenGrabResources has succeeded once, format_ describes no screen.
  if (!haveFormat_) return false;
  PhaseTimer timer(clock_, driver_.phases().grabUs);
  if (!scanner_.grabDIBToSend(XRect(rect.left, rect.top, rect.right, rect.bottom), format_,
                              buffer)) {
    return false;
  }
  // The colours are compared again after each successful grab, so a new palette is queued before
  // the message still being packed with these pixels.
  sendAnyPaletteChange();
  return true;
}
