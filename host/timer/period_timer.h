// Up to 20 logical timers, periodic or one-shot, on one platform timer of the hidden window.
// A due timer is not called directly: HCM_TIMER_CALLBACK is posted to the coordinator's window,
// so every callback runs later on the application thread inside the coordinator's lock.
#pragma once

#include <windows.h>

#include <cstdint>

class HCHIInterface;

using TimerCallback = void (*)(void* argument);

struct TimerSlot {
  bool inUse = false;
  int32_t period = 0;
  int32_t dueTime = 0;
  TimerCallback callback = nullptr;
  void* argument = nullptr;
  bool oneShot = false;
};

class PeriodTimer {
 public:
  static constexpr int kSlotCount = 20;
  // Up to this many milliseconds early still counts as on time.
  static constexpr int32_t kEarlyTolerance = 9;
  static constexpr int32_t kNeverDue = INT32_MAX;
  using TickSource = DWORD(WINAPI*)();

  // owner: whose window receives HCM_TIMER_CALLBACK and who hears of failures.
  explicit PeriodTimer(HCHIInterface* owner);
  PeriodTimer(const PeriodTimer&) = delete;
  PeriodTimer& operator=(const PeriodTimer&) = delete;
  ~PeriodTimer();

  // Starts a timer and stores its handle (1-20) in handle. False, with nothing changed, when all
  // slots are in use or the callback is null.
  bool startTimer(HWND window, int period, TimerCallback callback, int& handle, void* argument,
                  bool oneShot);
  // Frees the handle's slot; handle becomes 0 in every case.
  void stopTimer(int& handle);
  // Processes due slots; now is the tick count the platform timer delivered.
  void timerProc(DWORD now);
  HWND stopSystemTimer();
  bool startSystemTimer(HWND window);

  // Whether HCM_TIMER_CALLBACK with this pair may run: true when a running slot holds it, or
  // when a one-shot slot with it fired and its message has not been claimed yet (that claim is
  // used up). Any process can post to the hidden window; only what this timer posted runs.
  bool claimPostedCallback(TimerCallback callback, void* argument);

  // Test seam: where "now" comes from.
  void setTickSource(TickSource source) { tickSource_ = source; }
  int runningCount() const { return runningCount_; }
  int32_t nextDueTime() const { return nextDueTime_; }
  HWND timerWindow() const { return timerWindow_; }
  const TimerSlot& slot(int handle) const { return slots_[handle - 1]; }

 private:
  static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR id, DWORD tick);
  int32_t now() const { return static_cast<int32_t>(tickSource_()); }
  // Runs one slot's tick; true when a one-shot slot has fired and is finished.
  bool timerTick(TimerSlot& slot, int32_t now);
  void rememberFiredOneShot(const TimerSlot& slot);

  int32_t nextDueTime_ = kNeverDue;
  int32_t runningCount_ = 0;
  UINT_PTR systemTimerId_ = 0;
  HWND timerWindow_ = nullptr;
  bool inCallback_ = false;
  TimerSlot slots_[kSlotCount];

  HCHIInterface* owner_;
  TickSource tickSource_ = &GetTickCount;
  // One-shot slots that fired and are free again while their message waits in the queue. A
  // ring: a slot's message is normally handled long before twenty more one-shots fire.
  struct FiredOneShot {
    TimerCallback callback = nullptr;
    void* argument = nullptr;
  };
  FiredOneShot firedOneShots_[kSlotCount];
  int nextFiredOneShot_ = 0;
};

// Signed difference of two tick counts; survives the wrap-around of the counter.
inline int32_t tickDifference(int32_t later, int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
