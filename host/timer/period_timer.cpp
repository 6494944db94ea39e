/*
 * Runs up to 20 logical timers on a single SetTimer timer. startTimer fills the first free slot
 * and re-arms the platform timer when the new slot is due sooner than the current wait. TimerProc
 * turns the platform's id back into an object, and timerProc then posts a message for due slots,
 * frees fired one-shots and arms the platform timer again while slots remain in use. The receiver
 * of a message asks claimPostedCallback whether its pair belongs to a running slot or to a
 * remembered one-shot.
 */
#include "period_timer.h"

#include <mutex>
#include <set>

#include "hcm_messages.h"
#include "hosting_contract.h"

namespace {

// Set while no PeriodTimer may be called from the platform timer procedure.
bool ignoreCallbacks = false;

// The live timers: a platform timer id is trusted only when it names one of them.
std::mutex sLiveLock;
// Built on the first call, so a PeriodTimer created during static initialization already finds the
// set.
std::set<PeriodTimer*>& liveTimers() {
  static std::set<PeriodTimer*> timers;
  return timers;
}

constexpr int kPostFailedSite = 613;

}  // namespace

PeriodTimer::PeriodTimer(HCHIInterface* owner) : owner_(owner) {
  ignoreCallbacks = false;
  std::lock_guard<std::mutex> lock(sLiveLock);
  liveTimers().insert(this);
}

PeriodTimer::~PeriodTimer() {
  ignoreCallbacks = true;
  {
    std::lock_guard<std::mutex> lock(sLiveLock);
    // KillTimer does not remove a WM_TIMER that is already queued. A late one can still reach
    // TimerProc, where the missing entry makes it return before the pointer is used.
    liveTimers().erase(this);
  }
  if (timerWindow_) KillTimer(timerWindow_, systemTimerId_);
}

void CALLBACK PeriodTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD tick) {
  if (ignoreCallbacks) return;
  PeriodTimer* timer = reinterpret_cast<PeriodTimer*>(id);
  {
    std::lock_guard<std::mutex> lock(sLiveLock);
    if (!liveTimers().count(timer)) return;
  }
  timer->timerProc(tick);
}

void PeriodTimer::rememberFiredOneShot(const TimerSlot& slot) {
  firedOneShots_[nextFiredOneShot_] = {slot.callback, slot.argument};
  nextFiredOneShot_ = (nextFiredOneShot_ + 1) % kSlotCount;
}

bool PeriodTimer::claimPostedCallback(TimerCallback callback, void* argument) {
  // Empty ring entries hold a null callback and a null argument, so without this check a null pair
  // would match one.
  if (!callback) return false;
  // A fired one-shot's claim goes first, so none is left behind when the same pair runs again.
  for (FiredOneShot& fired : firedOneShots_) {
    if (fired.callback == callback && fired.argument == argument) {
      fired = FiredOneShot{};
      return true;
    }
  }
  for (const TimerSlot& slot : slots_) {
    if (slot.inUse && slot.callback == callback && slot.argument == argument) return true;
  }
  return false;
}

bool PeriodTimer::startTimer(HWND window, int period, TimerCallback callback, int& handle,
                             void* argument, bool oneShot) {
  int free = 0;
  while (free < kSlotCount && slots_[free].inUse) ++free;
  if (free == kSlotCount || !callback) return false;

  int32_t current = now();
  // Added as unsigned because signed overflow is undefined: 0xFFFFFFF0 + 50 wraps to 0x22.
  int32_t due =
      static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(period));
  if (!inCallback_) {
    int32_t left = tickDifference(nextDueTime_, current);
    // With no slot running, nextDueTime_ may be left over from an earlier timer and is replaced
    // outright. Otherwise, with 1500 ms left, a 50 ms timer re-arms and a 2000 ms one does not.
    if (runningCount_ == 0 || (left < kNeverDue && left > period)) {
      stopSystemTimer();
      nextDueTime_ = due;
      startSystemTimer(window);
    }
  }
  ++runningCount_;
  slots_[free] = TimerSlot{true, period, due, callback, argument, oneShot};
  handle = free + 1;
  return true;
}

void PeriodTimer::stopTimer(int& handle) {
  if (handle >= 1 && handle <= kSlotCount && slots_[handle - 1].inUse) {
    slots_[handle - 1].inUse = false;
    --runningCount_;
    // While others run, the platform timer stays as armed; a pass that finds nothing due arms it
    // again.
    if (runningCount_ == 0) stopSystemTimer();
  }
  handle = 0;
}

HWND PeriodTimer::stopSystemTimer() {
  if (!timerWindow_) return nullptr;
  if (!KillTimer(timerWindow_, systemTimerId_)) return nullptr;
  HWND window = timerWindow_;
  timerWindow_ = nullptr;
  return window;
}

bool PeriodTimer::startSystemTimer(HWND window) {
  int32_t delay = tickDifference(nextDueTime_, now());
  if (delay < 0) delay = 1;
  UINT_PTR id = SetTimer(window, reinterpret_cast<UINT_PTR>(this), static_cast<UINT>(delay),
                         &PeriodTimer::TimerProc);
  if (!id) return false;
  systemTimerId_ = id;
  timerWindow_ = window;
  return true;
}

bool PeriodTimer::timerTick(TimerSlot& slot, int32_t current) {
  if (tickDifference(slot.dueTime, current) > kEarlyTolerance) return false;
  HWND target = owner_ ? owner_->getHwnd() : nullptr;
  if (!PostMessageA(target, HCM_TIMER_CALLBACK, reinterpret_cast<WPARAM>(slot.callback),
                    reinterpret_cast<LPARAM>(slot.argument)) &&
      owner_) {
    owner_->setHCError(static_cast<int>(GetLastError()), "PeriodTimer", kPostFailedSite);
  }
  if (slot.oneShot) {
    rememberFiredOneShot(slot);
    return true;
  }
  // Counted from the clock after posting, so missed periods are not made up: due at 100100 with
  // period 100 but posted at 100350, the slot is next due at 100450.
  slot.dueTime =
      static_cast<int32_t>(static_cast<uint32_t>(now()) + static_cast<uint32_t>(slot.period));
  return false;
}

void PeriodTimer::timerProc(DWORD tick) {
  HWND window = stopSystemTimer();
  inCallback_ = true;
  nextDueTime_ = kNeverDue;
  int32_t current = static_cast<int32_t>(tick);
  for (int i = 0; i < kSlotCount; ++i) {
    TimerSlot& slot = slots_[i];
    if (!slot.inUse) continue;
    if (timerTick(slot, current)) {
      int handle = i + 1;
      stopTimer(handle);
      continue;
    }
    if (tickDifference(nextDueTime_, slot.dueTime) > 0) nextDueTime_ = slot.dueTime;
  }
  inCallback_ = false;
  if (runningCount_ > 0 && window) startSystemTimer(window);
}
