#include "hosted_mouse_pointer.h"

#include <algorithm>

#include "../transport/outbound_queue.h"
#include "hosting_contract.h"
#include "registry_names.h"
#include "registry_settings.h"

namespace {

constexpr char kModuleText[] = "HostedMousePointer";
constexpr int kSiteMemoryContext = 101;
constexpr int kSiteTimerStart = 107;
// Shared by all trackers of the process: a tick that arrives while another is still running is
// dropped, not queued.
bool processingCallback = false;

}  // namespace

HostedMousePointer::HostedMousePointer(HCHIInterface& host, PeriodTimer& timer,
                                       OutboundQueue& queue, ScreenServices& services,
                                       int osVersion)
    : host_(host),
      queue_(queue),
      services_(services),
      timer_(timer),
      reader_(osVersion),
      core_(reader_, *this, osVersion) {
  if (!reader_.hasMemoryContext())
    reportError(static_cast<int>(GetLastError()), kSiteMemoryContext);
  COM_ReadRegistryInt32(HMP_REG_SECTION, HMP_REG_TIMER_ENTRY, HMP_DEFAULT_TIMER, &rateFigure_);
  rateFigure_ = std::clamp(rateFigure_, 1, pointer_shape::kMaxRateFigure);
}

HostedMousePointer::~HostedMousePointer() = default;

int HostedMousePointer::timerPeriod() const {
  return pointer_shape::timerPeriod(rateFigure_, kPointerRateBase);
}

void HostedMousePointer::notifyHostingStarted() {
  if (timer_.isActive()) return;
  if (!timer_.start(host_.getHwnd(), timerPeriod(), HMPTimerCallback, this, false)) {
    reportError(static_cast<int>(GetLastError()), kSiteTimerStart);
  }
}

void HostedMousePointer::notifyHostingStopped() {
  timer_.stop();
  core_.notifyHostingStopped();
}

void HostedMousePointer::HMPTimerCallback(void* data) {
  if (processingCallback || !data) return;
  processingCallback = true;
  static_cast<HostedMousePointer*>(data)->timerCallback();
  processingCallback = false;
}

uint8_t* HostedMousePointer::fetchSendBuffer(int size) {
  return queue_.fetchVGPSendBuffer(size, nullptr, false);
}

void HostedMousePointer::sendVGP(uint8_t** area, int length) {
  queue_.sendVGP(area, length);
}

bool HostedMousePointer::isWindowTaskTracked(pointer_reads::WindowHandle window) {
  return services_.isWindowTaskTracked(toWindow(window));
}

bool HostedMousePointer::isPointInHostedRegion(int x, int y) {
  return services_.isPointInHostedRegion(x, y);
}

pointer_reads::Point HostedMousePointer::toViewer(pointer_reads::Point screenPoint) {
  const POINT viewer =
      services_.retrieveScreenFacts().screen.toViewer(POINT{screenPoint.x, screenPoint.y});
  return {viewer.x, viewer.y};
}

void HostedMousePointer::reportError(int code, int site) {
  host_.setHCError(code, kModuleText, site);
}
