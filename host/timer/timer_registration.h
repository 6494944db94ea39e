// One logical timer of the PeriodTimer, owned: stopping it frees its slot, and so does the
// owner's destruction. Application thread only.
#pragma once

#include "period_timer.h"

class TimerRegistration {
 public:
  explicit TimerRegistration(PeriodTimer& timer) : timer_(&timer) {}
  ~TimerRegistration() { stop(); }
  TimerRegistration(TimerRegistration&& other) noexcept
      : timer_(other.timer_), handle_(other.handle_) {
    other.handle_ = 0;
  }
  TimerRegistration& operator=(TimerRegistration&&) = delete;
  TimerRegistration(const TimerRegistration&) = delete;
  TimerRegistration& operator=(const TimerRegistration&) = delete;

  // Starts the timer unless it runs already; false when every slot of the PeriodTimer is taken
  // (or the callback is null), and nothing changed.
  [[nodiscard]] bool start(HWND window, int period, TimerCallback callback, void* argument,
                           bool oneShot) {
    if (handle_) return true;
    return timer_->startTimer(window, period, callback, handle_, argument, oneShot);
  }
  void stop() {
    if (handle_) timer_->stopTimer(handle_);
    handle_ = 0;
  }
  // A one-shot timer that fired has freed its slot already: forget the handle without stopping.
  void forget() { handle_ = 0; }
  bool isActive() const { return handle_ != 0; }
  int handle() const { return handle_; }

 private:
  PeriodTimer* timer_;
  int handle_ = 0;
};
