/*
 * Runs output ticks when timer callbacks ask for them, one callback at a time. A tick must first
 * pass the pacing, then get a send buffer; only then are the regions refreshed and packed into
 * messages. Regions left pending make the tick report more work, while a quiet tick may change the
 * periodic timer's period instead.
 */
#include "output_tick_driver.h"

#include <algorithm>

#include "../vgp/vgp_messages.h"

namespace {

// Messages never exceed the message area of a large send buffer.
constexpr int kMaxMessage = static_cast<int>(kVgpLargeBufferSize);

// Process-wide, as the timer callback it guards: a tick of any manager runs alone.
bool processingCallback = false;

}  // namespace

OutputTickDriver::OutputTickDriver(OutputRegions& regions, TickQueue& queue, TickTimer& periodic,
                                   TickTimer& oneShot, TickClock& clock, TickWork& work,
                                   int tickPeriod)
    : regions_(regions),
      queue_(queue),
      periodic_(periodic),
      oneShot_(oneShot),
      clock_(clock),
      work_(work),
      tickPeriod_(tickPeriod),
      pacing_(clock.now()) {}

void OutputTickDriver::runTicks() {
  if (processingCallback) return;
  processingCallback = true;
  // A tick that leaves more does not force the next: that one must pass the pacing again, so the
  // rest may wait for a later callback.
  while (work_.hostingActive() && tick()) {
  }
  processingCallback = false;
}

void OutputTickDriver::oneShotFired() {
  oneShot_.forget();
  runTicks();
}

void OutputTickDriver::startPeriodicTimer(int period) {
  if (periodic_.isActive()) return;
  runningPeriod_ = period;
  if (!periodic_.start(period)) work_.report(kSitePeriodicTimer);
}

void OutputTickDriver::startOneShotTimer(int delay) {
  if (oneShot_.isActive()) return;
  if (!oneShot_.start(delay)) work_.report(kSiteOneShotTimer);
}

bool OutputTickDriver::tick() {
  if (!pacing_.begin(clock_.now())) return false;
  const double started = clock_.microseconds();
  ++phases_.ticks;
  bool more = false;
  messageSize_ = std::min(bandwidthMessageSize_, kMaxMessage);
  int capacity = 0;
  // With a size of 0, as before any bandwidth size is set, or with no free buffer, the tick skips
  // the work but is still timed.
  uint8_t* buffer =
      messageSize_ > 0 ? queue_.fetchVGPSendBuffer(messageSize_, &capacity, false) : nullptr;
  if (buffer) {
    work_.beginTick();
    work_.checkForChanges();
    work_.prepareOutput();
    work_.refreshRegions();
    packAndSend(buffer, capacity);
    if (regions_.hostedRegionChanged() || regions_.anyPending()) {
      more = true;
    } else {
      const int period =
          OutputTickPacing::periodAfterQuietTick(regions_.idle(), runningPeriod_, tickPeriod_);
      if (period != 0) {
        // Starting an active timer does nothing, so the old one is stopped first. Going idle with
        // a tick period of 50 restarts it at 250.
        stopPeriodicTimer();
        startPeriodicTimer(period);
      }
    }
  }
  pacing_.end(clock_.now());
  phases_.tickUs += clock_.microseconds() - started;
  return more;
}

void OutputTickDriver::packAndSend(uint8_t* buffer, int capacity) {
  while (buffer) {
    // A smaller buffer also lowers the size asked for in the rest of this tick's fetches.
    messageSize_ = std::min(messageSize_, capacity);
    // Aside, so that a message packed from a region that changed meanwhile can be taken back.
    const OutputRegions::PendingCopy saved(regions_);
    const int length = work_.packMessage(buffer, messageSize_);
    if (length == 0) {
      queue_.sendVGP(&buffer, 0);
      return;
    }
    // Must come before queueing: it can reveal that the hosted region changed after the message
    // was packed.
    work_.checkForChanges();
    if (regions_.takeBackIfHostedChanged(saved)) {
      queue_.sendVGP(&buffer, 0);
      return;
    }
    queue_.sendVGP(&buffer, length);
    ++phases_.messages;
    if (!regions_.anyPending()) return;
    buffer = queue_.fetchVGPSendBuffer(messageSize_, &capacity, true);
  }
}
