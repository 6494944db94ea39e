// PeriodTimer on a real window with an injected clock; one test with the real clock too.
#include "period_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "hcm_messages.h"
#include "hosting_contract.h"

namespace {

// Stands still unless a test moves it. The tick handed to timerProc is a separate value, so a test
// can deliver a tick that differs from what now() reads.
DWORD fakeNow = 0;
DWORD WINAPI fakeTicks() {
  return fakeNow;
}

// The timer's owner: a message-only window that receives HCM_TIMER_CALLBACK.
class Owner : public HCHIInterface {
 public:
  // STATIC is a system window class, so nothing has to be registered, and a message-only window
  // can still receive posted messages.
  Owner() {
    window_ =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~Owner() override { DestroyWindow(window_); }
  HWND getHwnd() override { return window_; }
  int getError() override { return 0; }
  void setHCError(int code, const char*, int site) override { errors.push_back({code, site}); }
  bool shareApp(void*, bool) override { return false; }
  bool unshareApp(void*) override { return false; }
  bool shareSSA(int, int, int, int, char*) override { return false; }
  bool unshareSSA() override { return false; }
  bool isSSADefined() override { return false; }
  bool retrieveSSAData(int&, int&, int&, int&, HWND&) override { return false; }
  int retrieveSharedAppList(HostingWindowList**) override { return 0; }
  int retrieveShareableAppList(HostingWindowList**) override { return 0; }
  void allowRemoteControl() override {}
  void disallowRemoteControl() override {}
  void closeHosting() override {}
  char* getSSATitle() override { return nullptr; }

  // The callbacks posted so far, as (callback, argument); removes them from the queue.
  std::vector<std::pair<WPARAM, LPARAM>> takePosted() {
    std::vector<std::pair<WPARAM, LPARAM>> posted;
    MSG msg;
    // The filter takes this one message and leaves any WM_TIMER in the queue. The fake-clock tests
    // dispatch nothing, so their passes come only from direct timerProc calls.
    while (PeekMessageA(&msg, window_, HCM_TIMER_CALLBACK, HCM_TIMER_CALLBACK, PM_REMOVE)) {
      posted.emplace_back(msg.wParam, msg.lParam);
    }
    return posted;
  }

  std::vector<std::pair<int, int>> errors;

 private:
  HWND window_;
};

// Only the addresses of these two matter: the tests compare or count the posted messages and do
// not run the callbacks.
void callbackA(void*) {}
void callbackB(void*) {}

class PeriodTimerTest : public ::testing::Test {
 protected:
  PeriodTimerTest() : timer(&owner) {
    fakeNow = 100000;
    // Must come before the first start, which computes its due time from this clock.
    timer.setTickSource(&fakeTicks);
  }
  int start(int period, TimerCallback callback, bool oneShot, void* argument = nullptr) {
    int handle = 0;
    EXPECT_TRUE(timer.startTimer(owner.getHwnd(), period, callback, handle, argument, oneShot));
    return handle;
  }
  // Declared before the timer so that it is destroyed after it: the timer's destructor calls
  // KillTimer on this window.
  Owner owner;
  PeriodTimer timer;
};

// The first timer sets the wait to 100000 + 1500. The 50 ms timer is shorter than the 1500 ms left
// and moves it to 100050; the third finds only 50 ms left and changes nothing.
TEST_F(PeriodTimerTest, ShorterTimerRearmsLongerDoesNot) {
  int slow = start(1500, callbackA, false);
  EXPECT_EQ(slow, 1);
  EXPECT_EQ(timer.nextDueTime(), 101500);
  EXPECT_EQ(timer.timerWindow(), owner.getHwnd());
  int fast = start(50, callbackB, false);
  EXPECT_EQ(fast, 2);
  EXPECT_EQ(timer.nextDueTime(), 100050);
  start(1500, callbackA, false);
  EXPECT_EQ(timer.nextDueTime(), 100050);
  EXPECT_EQ(timer.runningCount(), 3);
}

TEST_F(PeriodTimerTest, UpToNineMillisecondsEarlyCountsAsDue) {
  int x = 0;
  start(100, callbackA, false, &x);  // due at 100100
  timer.timerProc(100090);           // 10 ms early: waits
  EXPECT_TRUE(owner.takePosted().empty());
  EXPECT_EQ(timer.nextDueTime(), 100100);
  EXPECT_EQ(timer.timerWindow(), owner.getHwnd()) << "re-armed for the next pass";
  // The due time 100100 less 100091 is 9, which is within the tolerance. The fake clock still
  // reads 100000, so the slot's next due time is again 100100 and not 100191.
  timer.timerProc(100091);  // 9 ms early: fires
  auto posted = owner.takePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, reinterpret_cast<WPARAM>(&callbackA));
  EXPECT_EQ(posted[0].second, reinterpret_cast<LPARAM>(&x));
  // A periodic slot's next due time counts from when it was posted.
  EXPECT_EQ(timer.slot(1).dueTime, 100000 + 100);
  EXPECT_EQ(timer.runningCount(), 1);
}

// At 100020 the one-shot is due and the periodic slot is still 480 ms away, so one message is
// posted and 100500 becomes the next due time. A second pass at the same tick finds slot 1 free
// and posts nothing.
TEST_F(PeriodTimerTest, OneShotFiresOnceAndFreesItsSlot) {
  start(20, callbackA, true);
  int periodic = start(500, callbackB, false);
  fakeNow += 20;
  timer.timerProc(fakeNow);
  EXPECT_EQ(owner.takePosted().size(), 1u);
  EXPECT_FALSE(timer.slot(1).inUse);
  EXPECT_EQ(timer.runningCount(), 1);
  EXPECT_EQ(timer.nextDueTime(), 100500);
  timer.timerProc(fakeNow);
  EXPECT_TRUE(owner.takePosted().empty());
  // The freed slot is the first to be taken again.
  EXPECT_EQ(start(10, callbackA, true), 1);
  timer.stopTimer(periodic);
  EXPECT_EQ(periodic, 0);
}

// The pass is 5 ms late, which still fires. Freeing the only slot brings the count to 0, so
// timerProc does not arm the platform timer again.
TEST_F(PeriodTimerTest, LastOneShotLeavesNoPlatformTimer) {
  start(20, callbackA, true);
  fakeNow += 25;
  timer.timerProc(fakeNow);
  EXPECT_EQ(timer.runningCount(), 0);
  EXPECT_EQ(timer.timerWindow(), nullptr);
}

// 0xFFFFFFF0 + 50 wraps to 0x22. Tick 0x10 is 18 ms early and waits; tick 0x20 is 2 ms early and
// fires. A plain comparison of the raw tick values would not see the due time as lying ahead of
// the start.
TEST_F(PeriodTimerTest, TickCounterWrapAround) {
  fakeNow = 0xFFFFFFF0u;
  start(50, callbackA, false);  // due at 0x22 after the wrap
  EXPECT_EQ(timer.slot(1).dueTime, 0x22);
  timer.timerProc(0x10);
  EXPECT_TRUE(owner.takePosted().empty());
  timer.timerProc(0x20);
  EXPECT_EQ(owner.takePosted().size(), 1u);
}

TEST_F(PeriodTimerTest, StopTimerAndBadHandles) {
  int a = start(100, callbackA, false);
  int b = start(200, callbackB, false);
  timer.stopTimer(a);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(timer.runningCount(), 1);
  // Timer b still runs, so the platform timer must survive the stop of a.
  EXPECT_NE(timer.timerWindow(), nullptr);
  // The first three lie outside 1 to 20, and 1 names a slot that is no longer in use. A count
  // lowered for any of them would stop the platform timer under b.
  for (int bad : {0, -3, 21, 1}) {  // 1 is free now
    int handle = bad;
    timer.stopTimer(handle);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(timer.runningCount(), 1);
  }
  timer.stopTimer(b);
  EXPECT_EQ(timer.runningCount(), 0);
  EXPECT_EQ(timer.timerWindow(), nullptr);
}

TEST_F(PeriodTimerTest, FullTableRefusesWithoutCounting) {
  for (int i = 0; i < PeriodTimer::kSlotCount; ++i) start(1000 + i, callbackA, false);
  // An arbitrary value that shows a refused start leaves the caller's handle untouched.
  int handle = 7;
  EXPECT_FALSE(timer.startTimer(owner.getHwnd(), 10, callbackB, handle, nullptr, false));
  EXPECT_EQ(handle, 7);
  EXPECT_EQ(timer.runningCount(), PeriodTimer::kSlotCount);
  EXPECT_FALSE(timer.claimPostedCallback(callbackB, nullptr)) << "refused: never registered";
  EXPECT_FALSE(timer.startTimer(owner.getHwnd(), 10, nullptr, handle, nullptr, false));
}

// HCM_TIMER_CALLBACK can come from any process on the desktop: only the pairs this timer posted
// run, whatever callback a forged message names.
TEST_F(PeriodTimerTest, OnlyPostedPairsMayRun) {
  // These variables only supply distinct addresses; their values are not read.
  int periodicTarget = 0;
  int oneShotTarget = 0;
  int foreign = 0;
  int periodic = start(100, callbackA, false, &periodicTarget);
  start(20, callbackB, true, &oneShotTarget);
  fakeNow += 20;
  // At 100020 the periodic slot is 80 ms from due, so the single message belongs to the one-shot.
  timer.timerProc(fakeNow);  // the one-shot fires and frees its slot
  ASSERT_EQ(owner.takePosted().size(), 1u);
  struct Case {
    const char* name;
    TimerCallback callback;
    void* argument;
    bool runs;
  };
  // The order matters, because claiming changes state: the first claim of the fired one-shot uses
  // up its ring entry, so the same pair is refused the next time. A running slot's pair can be
  // claimed repeatedly.
  const Case cases[] = {
      {"running slot", callbackA, &periodicTarget, true},
      {"running slot, again", callbackA, &periodicTarget, true},
      {"registered callback, foreign argument", callbackA, &foreign, false},
      {"registered callback, null argument", callbackA, nullptr, false},
      {"another slot's argument", callbackA, &oneShotTarget, false},
      {"fired one-shot", callbackB, &oneShotTarget, true},
      {"fired one-shot, a second message", callbackB, &oneShotTarget, false},
      {"null callback", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timer.claimPostedCallback(c.callback, c.argument), c.runs);
  }
  timer.stopTimer(periodic);
  EXPECT_FALSE(timer.claimPostedCallback(callbackA, &periodicTarget)) << "stopped";
}

// Covers the whole path: SetTimer queues WM_TIMER, dispatching it calls TimerProc, and the pass
// posts the message counted here. Three messages show that the platform timer is armed again after
// a pass.
TEST(PeriodTimerRealClockTest, PlatformTimerDrivesPeriodicCallbacks) {
  Owner owner;
  PeriodTimer timer(&owner);
  int handle = 0;
  ASSERT_TRUE(timer.startTimer(owner.getHwnd(), 20, callbackA, handle, nullptr, false));
  int fired = 0;
  DWORD until = GetTickCount() + 5000;
  // The signed difference keeps the five-second limit correct even if the tick counter wraps
  // during the test.
  while (fired < 3 && static_cast<int32_t>(until - GetTickCount()) > 0) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == HCM_TIMER_CALLBACK) {
        ++fired;
      } else {
        DispatchMessageA(&msg);  // WM_TIMER reaches the timer procedure
      }
    } else {
      // Sleeps until a message arrives or 50 ms pass, so the loop neither spins nor misses its
      // time limit.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  EXPECT_GE(fired, 3);
  timer.stopTimer(handle);
  EXPECT_EQ(timer.timerWindow(), nullptr);
}

}  // namespace
