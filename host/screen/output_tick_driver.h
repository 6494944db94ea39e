// The output manager's tick: paced by OutputTickPacing, it takes a send buffer, lets the engine
// report its changes, refreshes the regions and packs messages from them until nothing is left
// or no buffer comes, takes back a message packed while the hosted region changed, and keeps the
// periodic timer at the right period. Its surroundings (the outbound queue, the two timers, the
// clock, the engine's change check and the packing) are the interfaces below, so that it runs
// natively against recording stubs. Application thread only, inside the engine's lock.
#pragma once

#include <cstdint>

#include "output_regions.h"
#include "output_tick_pacing.h"

// Where the ticks' time went, summed since the manager was made (microseconds): the
// coordinator's change checks, refreshing the regions (the scan included), grabs for sending and
// compression. For benchmarks and profiling.
struct TickPhases {
  uint64_t ticks = 0;
  uint64_t messages = 0;
  double tickUs = 0;
  double checkUs = 0;
  double regionsUs = 0;
  double grabUs = 0;
  double compressUs = 0;
};

// The outbound queue as the tick uses it.
class TickQueue {
 public:
  virtual ~TickQueue() = default;
  // A free buffer of at least size bytes (capacity gets its size), or null.
  virtual uint8_t* fetchVGPSendBuffer(int size, int* capacity, bool urgent) = 0;
  // Queues *buffer's message; a length of 0 gives the buffer back unsent.
  virtual void sendVGP(uint8_t** buffer, int length) = 0;
};

// One of the tick's timer slots of the engine's period timer.
class TickTimer {
 public:
  virtual ~TickTimer() = default;
  // False when every slot of the period timer is taken.
  virtual bool start(int period) = 0;
  virtual void stop() = 0;
  // A one-shot slot that fired is free already: its handle is dropped without stopping it.
  virtual void forget() = 0;
  virtual bool isActive() const = 0;
};

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint32_t now() = 0;  // the platform's millisecond tick count
  virtual double microseconds() = 0;
};

// The rest of the output manager, as the tick drives it.
class TickWork {
 public:
  virtual ~TickWork() = default;
  virtual bool hostingActive() const = 0;
  // What was read from the screen before is not used again.
  virtual void beginTick() = 0;
  // The engine's check of its windows and tasks (it may mark the hosted region changed).
  virtual void checkForChanges() = 0;
  // A new output format or palette, when the screen changed.
  virtual void prepareOutput() = 0;
  virtual void refreshRegions() = 0;
  // Packs one message into buffer; its length, 0 when it got no entry.
  virtual int packMessage(uint8_t* buffer, int messageSize) = 0;
  // A failed platform call, reported with the site's number.
  virtual void report(int site) = 0;
};

class OutputTickDriver {
 public:
  // Error-report sites.
  static constexpr int kSitePeriodicTimer = 301;  // every timer slot taken: no periodic tick
  static constexpr int kSiteOneShotTimer = 302;

  OutputTickDriver(OutputRegions& regions, TickQueue& queue, TickTimer& periodic,
                   TickTimer& oneShot, TickClock& clock, TickWork& work, int tickPeriod);
  OutputTickDriver(const OutputTickDriver&) = delete;
  OutputTickDriver& operator=(const OutputTickDriver&) = delete;

  // The timer's callback: ticks while hosting is on and a tick leaves more to send. A callback
  // that arrives while ticks run (from inside one) does nothing.
  void runTicks();
  // The one-shot timer's callback: its slot is free once it fired, whether or not a tick then
  // runs (the pacing may turn it away, or ticks may be running already), so its handle is
  // forgotten first; a later start then takes a slot again.
  void oneShotFired();
  // One tick; true when more is waiting to be sent.
  bool tick();

  void startPeriodicTimer(int period);
  void stopPeriodicTimer() { periodic_.stop(); }
  void startOneShotTimer(int delay);

  void setBandwidthMessageSize(int size) { bandwidthMessageSize_ = size; }
  int bandwidthMessageSize() const { return bandwidthMessageSize_; }
  int messageSize() const { return messageSize_; }
  int runningPeriod() const { return runningPeriod_; }
  int tickPeriod() const { return tickPeriod_; }
  OutputTickPacing& pacing() { return pacing_; }
  const OutputTickPacing& pacing() const { return pacing_; }
  TickPhases& phases() { return phases_; }
  const TickPhases& phases() const { return phases_; }

 private:
  // Sends messages while buffers come and areas have news.
  void packAndSend(uint8_t* buffer, int capacity);

  OutputRegions& regions_;
  TickQueue& queue_;
  TickTimer& periodic_;
  TickTimer& oneShot_;
  TickClock& clock_;
  TickWork& work_;
  int tickPeriod_;
  int runningPeriod_ = 0;
  int messageSize_ = 0;
  int bandwidthMessageSize_ = 0;
  OutputTickPacing pacing_;
  TickPhases phases_;
};
