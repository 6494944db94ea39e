#include "hosting_output_manager.h"

#include <algorithm>
#include <cstring>

#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hosting_contract.h"
#include "registry_names.h"
#include "registry_settings.h"

bool HOMExists = false;

namespace {

constexpr int kMaxMessage = static_cast<int>(kVgpLargeBufferSize);
constexpr int kMouseTickMs = 50;
// From input to the tick that finds its repaint: notepad under Wine shows a typed character 5 to
// 7 ms after the key (median; 7 to 9 ms at the 95th percentile, at most 10 ms, typed_key_bench).
constexpr int kInputRepaintMs = 10;

constexpr char kModuleText[] = "HostingOutputManager";
// Error-report sites of this class.
constexpr int kSitePeriodicTimer = 301;  // every timer slot taken: no periodic tick
constexpr int kSiteOneShotTimer = 302;
constexpr int kSiteGrabResources = 303;  // the screen's size or depth could not be read

bool processingCallback = false;

}  // namespace

namespace {

double microseconds() {
  static const double perSecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1e6 * static_cast<double>(t.QuadPart) / perSecond;
}

// Adds the time from its making to its end to a phase's sum.
class PhaseTimer {
 public:
  explicit PhaseTimer(double& sum) : sum_(sum), start_(microseconds()) {}
  ~PhaseTimer() { sum_ += microseconds() - start_; }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  double& sum_;
  double start_;
};

}  // namespace

HostingOutputManager::HostingOutputManager(int bytesPerPixel, HCHIInterface& host,
                                           PeriodTimer& timer, OutboundQueue& queue,
                                           ScreenServices& services, int osVersion,
                                           ScreenSource* source)
    : host_(host),
      queue_(queue),
      services_(services),
      periodicTimer_(timer),
      oneShotTimer_(timer),
      scanner_(&host, source),
      bytesPerPixel_(bytesPerPixel),
      colourDepth_(8 * bytesPerPixel),
      mousePointer_(host, timer, queue, services, osVersion) {
  int compress = HOM_DEFAULT_COMPRESS;
  COM_ReadRegistryInt32(HOM_REG_SECTION, HOM_REG_TIME_ENTRY, HOM_DEFAULT_TIME, &tickPeriod_);
  COM_ReadRegistryInt32(HOM_REG_SECTION, HOM_REG_BUFFER_ENTRY, HOM_DEFAULT_BUFFER, &bufferSize_);
  COM_ReadRegistryBool(HOM_REG_SECTION, HOM_REG_COMPRESS_ENTRY, HOM_DEFAULT_COMPRESS, &compress);
  // Settings are outside input: a period below 1 ms or a buffer outside the message area would
  // stall or overflow the pipeline.
  tickPeriod_ = std::clamp(tickPeriod_, 1, 60000);
  bufferSize_ = std::clamp(bufferSize_, 64, kMaxMessage);
  packer_.configure(bufferSize_, compress != 0);
  memset(paletteCopy_, kUnsentPaletteByte, sizeof(paletteCopy_));
  // Japanese-locale platforms send a message even when the hosted region changed while packing.
  char language[8] = {};
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  bool major5 = GetVersionExA(&version) && version.dwMajorVersion >= 5;
#pragma GCC diagnostic pop
  skipHostedCheck_ =
      major5 && GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, language, sizeof(language)) &&
      strcmp(language, "0411") == 0;
  HOMExists = true;
}

HostingOutputManager::~HostingOutputManager() {
  HOMExists = false;
}

// ---- Notifications ----

void HostingOutputManager::notifyHostingStarted() {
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
  stopPeriodicTimer();
  emptyRegions();
  screenWidth_ = 0;
  screenHeight_ = 0;
  sendGatewayConfig();
  grabResourcesStale_ = true;
}

void HostingOutputManager::notifyHostedRegionChanged() {
  hostedRegionChanged_ = true;
  mousePointer_.notifyHostedRegionChanged();
  if (!hostingActive_) return;
  startOneShotTimer(pacing_.oneShotDelay());
  startPeriodicTimer(tickPeriod_);
}

void HostingOutputManager::notifyMouseInput(int, int) {
  mousePointer_.setLastClickTime();
  startOneShotTimer(kMouseTickMs);
}

void HostingOutputManager::notifyInputForScan(bool click, int x, int y) {
  scanner_.noteInput(click, POINT{x, y}, GetTickCount());
  if (hostingActive_) startOneShotTimer(kInputRepaintMs);
}

void HostingOutputManager::notifyBandwidthChange(int bandwidth) {
  bandwidthMessageSize_ = OutputTickPacing::messageSizeForBandwidth(bandwidth, bufferSize_);
}

void HostingOutputManager::notifyScreenConfigChange() {
  grabResourcesStale_ = true;
  scanner_.markResourcesStale();
}

void HostingOutputManager::startPeriodicTimer(int period) {
  if (periodicTimer_.isActive()) return;
  runningPeriod_ = period;
  if (!periodicTimer_.start(host_.getHwnd(), period, HOMTimerCallback, this, false)) {
    report(kSitePeriodicTimer);
  }
}

void HostingOutputManager::stopPeriodicTimer() {
  periodicTimer_.stop();
}

void HostingOutputManager::startOneShotTimer(int delay) {
  if (oneShotTimer_.isActive()) return;
  if (!oneShotTimer_.start(host_.getHwnd(), delay, HOMTimerCallback, this, true)) {
    report(kSiteOneShotTimer);
  }
}

void HostingOutputManager::report(int site) {
  host_.setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

void HostingOutputManager::refreshScreenFacts() {
  scanner_.setScreenFacts(services_.retrieveScreenFacts());
}

void HostingOutputManager::checkForChanges() {
  PhaseTimer timer(phases_.checkUs);
  services_.checkForChanges();
  refreshScreenFacts();
}

bool HostingOutputManager::anyPending() const {
  return notSharedPending_ || newlyHostedPending_ || newlyObscuredPending_ || changedPending_;
}

// ---- The tick ----

void HostingOutputManager::HOMTimerCallback(void* data) {
  if (!HOMExists || processingCallback || !data) return;
  processingCallback = true;
  auto* manager = static_cast<HostingOutputManager*>(data);
  while (manager->hostingActive_ && manager->timerCallback()) {
  }
  processingCallback = false;
}

bool HostingOutputManager::timerCallback() {
  if (!pacing_.begin(GetTickCount())) return false;
  PhaseTimer tickTimer(phases_.tickUs);
  ++phases_.ticks;
  bool more = false;
  messageSize_ = std::min(bandwidthMessageSize_, kMaxMessage);
  int capacity = 0;
  uint8_t* buffer =
      messageSize_ > 0 ? queue_.fetchVGPSendBuffer(messageSize_, &capacity, false) : nullptr;
  if (buffer) {
    messageSize_ = std::min(messageSize_, capacity);
    scanner_.beginTick();
    checkForChanges();
    if (grabResourcesStale_) {
      const bool announced = screenWidth_ > 0;  // the screen changed while shared
      if (!updateScreenGrabResources(false)) report(kSiteGrabResources);
      sendGatewayConfig();
      if (announced) startOver();
    }
    if (detectPaletteChanges()) {
      changed_.setToRect(0, 0, 0, 0);
      hosted_.addTo(&changed_);
      changedPending_ = true;
    }
    {
      PhaseTimer timer(phases_.regionsUs);
      refreshRegions();
    }
    while (buffer) {
      // Aside, so a message packed from a region that changed meanwhile can be taken back.
      Region notShared(&notShared_), newlyObscured(&newlyObscured_), newlyHosted(&newlyHosted_),
          changed(&changed_);
      bool flags[4] = {notSharedPending_, newlyObscuredPending_, newlyHostedPending_,
                       changedPending_};
      int length = packMessage(buffer);
      if (length == 0) {
        queue_.sendVGP(&buffer, 0);
        break;
      }
      checkForChanges();
      if (hostedRegionChanged_ && !skipHostedCheck_) {
        for (auto [target, saved] :
             {std::pair{&notShared_, &notShared}, std::pair{&newlyObscured_, &newlyObscured},
              std::pair{&newlyHosted_, &newlyHosted}, std::pair{&changed_, &changed}}) {
          target->setToRect(0, 0, 0, 0);
          saved->addTo(target);
        }
        notSharedPending_ = flags[0];
        newlyObscuredPending_ = flags[1];
        newlyHostedPending_ = flags[2];
        changedPending_ = flags[3];
        queue_.sendVGP(&buffer, 0);
        break;
      }
      queue_.sendVGP(&buffer, length);
      ++phases_.messages;
      if (!anyPending()) break;
      buffer = queue_.fetchVGPSendBuffer(messageSize_, &capacity, true);
      if (buffer) messageSize_ = std::min(messageSize_, capacity);
    }
    if (hostedRegionChanged_ || anyPending()) {
      more = true;
    } else {
      const bool idle = hosted_.isEmpty() && obscured_.isEmpty();
      const int period = OutputTickPacing::periodAfterQuietTick(idle, runningPeriod_, tickPeriod_);
      if (period != 0) {
        stopPeriodicTimer();
        startPeriodicTimer(period);
      }
    }
  }
  oneShotTimer_.forget();
  pacing_.end(GetTickCount());
  return more;
}

namespace {

ScanRect toScanRect(const XRect& r) {
  return ScanRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                  static_cast<int>(r.bottom)};
}

// A region as the packer drains it.
class RegionDrain final : public PackRegion {
 public:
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

int HostingOutputManager::packMessage(uint8_t* buffer) {
  const uint8_t pixels = colourDepth_ == 8 ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24;
  RegionDrain notShared(notShared_), newlyObscured(newlyObscured_), newlyHosted(newlyHosted_),
      changed(changed_);
  const PackSource sources[4] = {
      {&notShared, VGP_SCREEN_NOT_SHARED, &notSharedPending_},
      {&newlyObscured, VGP_SCREEN_OBSCURED, &newlyObscuredPending_},
      {&newlyHosted, pixels, &newlyHostedPending_},
      {&changed, pixels, &changedPending_},
  };
  const double compressBefore = packer_.compressUs();
  const int length = packer_.pack(buffer, messageSize_, bytesPerPixel_, sources, *this);
  phases_.compressUs += packer_.compressUs() - compressBefore;
  return length;
}

void HostingOutputManager::expectGrabs(const ScanRect& rect) {
  scanner_.expectGrabs(XRect(rect.left, rect.top, rect.right, rect.bottom));
}

bool HostingOutputManager::grab(const ScanRect& rect, uint8_t* buffer) {
  if (!haveFormat_) return false;
  PhaseTimer timer(phases_.grabUs);
  if (!scanner_.grabDIBToSend(XRect(rect.left, rect.top, rect.right, rect.bottom), format_,
                              buffer)) {
    return false;
  }
  sendAnyPaletteChange();
  return true;
}
