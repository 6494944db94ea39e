// When the output manager's ticks run, how long they take on average, the period of its timer and
// the size of its messages. Times are the platform's millisecond tick count, which wraps around
// after 49.7 days: only differences of them are used. Platform-free; application thread only.
#pragma once

#include <cstdint>

class OutputTickPacing {
 public:
  static constexpr int kIdleSlowdown =
      5;  // the timer runs this many times slower with nothing hosted
  static constexpr unsigned kInitialAverage = 100;  // ms, before any tick was measured

  explicit OutputTickPacing(uint32_t now) : lastTickEnd_(now) {}

  // A tick at now runs only once more than an average tick's duration passed since the last one
  // ended, so that ticks never take all of the thread's time; true when it runs.
  bool begin(uint32_t now);
  // A tick that ran ends at now; the average follows its duration.
  void end(uint32_t now);
  unsigned averageTickDuration() const { return averageTickDuration_; }
  // The next tick may run at once (tests drive ticks by hand).
  void forgetLastTick(uint32_t now) { lastTickEnd_ = now - 100000; }
  // The delay of the one-shot tick after the shared area changed.
  int oneShotDelay() const { return static_cast<int>(averageTickDuration_ / 5 + 10); }

  // After a tick that left nothing pending: the period the timer should run at from now on, or 0
  // when the running one is right. Idle (nothing hosted or obscured) slows it down.
  static int periodAfterQuietTick(bool idle, int runningPeriod, int tickPeriod);
  // The message size for a link's bandwidth figure: 2 KB on slow links, 4 KB on middling ones,
  // the "Buffer" setting on fast ones.
  static int messageSizeForBandwidth(int bandwidth, int bufferSize);

 private:
  uint32_t tickStart_ = 0;
  uint32_t lastTickEnd_;
  unsigned averageTickDuration_ = kInitialAverage;
};
