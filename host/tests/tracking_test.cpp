// Window and task tracking against real windows of this thread, other threads and another
// process (Wine's notepad), with the engine linked in and this thread as the application thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"

namespace {

// Messages taken from this thread's queue, oldest first. It is a global because a hook procedure
// gets no context pointer through which to reach the fixture.
std::vector<MSG> seen;
LRESULT CALLBACK recordMessages(int code, WPARAM removed, LPARAM message) {
  // The hook also runs for messages that are merely peeked at and left in the queue; counting
  // removals alone records each message once.
  if (code == HC_ACTION && removed == PM_REMOVE) seen.push_back(*reinterpret_cast<MSG*>(message));
  return CallNextHookEx(nullptr, code, removed, message);
}

// Runs each test against a freshly launched engine, with this thread's retrieved messages recorded
// in seen. Windows made through window() belong to this thread and are destroyed in TearDown;
// those made on a WindowThread must be destroyed through it, because DestroyWindow works only on
// the creating thread.
class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostDriver(linkedExports()).launch();
    char* data;
    int handle;
    GetPacket(&data, &handle, 0);
    ASSERT_NE(pHC, nullptr);
    // Start-up messages are handled before the hook goes in, so a test's recorded messages begin
    // with what the test itself causes.
    settle();
    seen.clear();
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, recordMessages, nullptr, GetCurrentThreadId());
  }
  void TearDown() override {
    UnhookWindowsHookEx(hook_);
    // The windows go before the engine is shut down. A handle whose window is already gone merely
    // makes DestroyWindow fail.
    for (HWND w : windows_) DestroyWindow(w);
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
  }
  void settle() { settleEngine(); }
  HWND window(const WindowOptions& options) {
    HWND w = createTestWindow(options);
    EXPECT_NE(w, nullptr);
    windows_.push_back(w);
    return w;
  }
  HostingWindowTracker& tracker() { return *coordinatorParts().windowTracker(); }
  HostedTaskTracker& tasks() { return *coordinatorParts().taskTracker(); }
  // One check of the window list, and the coordinator told when it changed.
  void checkForUpdates() {
    if (tracker().checkForUpdates()) pHC->notifyWindowListChange();
  }
  // The task tracker's look at the current window list.
  bool notifyTasksOfWindowList() {
    // Goes to the task tracker directly, whether or not the window list changed, so a test can
    // count checks one by one. checkForUpdates passes word on only after a change.
    const WindowRecords* windows = nullptr;
    pHC->retrieveWindowList(&windows);
    return tasks().notifyWindowListChange(*windows);
  }
  // The records of the current list that belong to these windows, in list order.
  std::vector<const HostingWindow*> recordsOf(const std::vector<HWND>& mine,
                                              const WindowRecords* list = nullptr) {
    std::vector<const HostingWindow*> found;
    // Without a list argument the tracker's current list is searched. Other programs' windows are
    // in it too, so tests filter by their own handles. The pointers returned do not own the
    // records.
    for (const auto& record : list ? *list : tracker().currentList()) {
      if (std::find(mine.begin(), mine.end(), record->window()) != mine.end()) {
        found.push_back(record.get());
      }
    }
    return found;
  }
  // Null means the window is not tracked, which many tests check for.
  const HostingWindow* recordOf(HWND w) {
    auto found = recordsOf({w});
    return found.empty() ? nullptr : found[0];
  }
  std::vector<UINT> posted() {
    std::vector<UINT> numbers;
    for (const MSG& m : seen) {
      // Keeps the first 256 numbers from WM_APP (0x8000) up, where the engine's messages are
      // expected, and drops ordinary window messages. The order of retrieval is kept.
      if (m.message >= 0x8000 && m.message < 0x8100) numbers.push_back(m.message);
    }
    return numbers;
  }

  HHOOK hook_ = nullptr;
  std::vector<HWND> windows_;
};

TEST_F(TrackingTest, ZOrderWithDesktopAndTopmostInsertionPoints) {
  WindowOptions options;
  options.title = "A";
  HWND a = window(options);
  options.title = "B";
  HWND b = window(options);  // created later: above A
  options.title = "T";
  options.exStyle = WS_EX_TOPMOST;
  HWND t = window(options);
  options.exStyle = 0;
  options.title = "Desktop";
  options.className = "Progman";
  HWND desktop = window(options);
  // SetWindowPos places a window directly beneath the one given as its second argument. After both
  // calls the real order from the top is T, B, A, desktop, C.
  SetWindowPos(desktop, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);  // below A
  options.className.clear();
  options.title = "C";
  HWND c = window(options);
  SetWindowPos(c, desktop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);  // below it
  checkForUpdates();
  std::vector<HWND> order;
  for (const HostingWindow* r : recordsOf({a, b, t, desktop, c})) order.push_back(r->window());
  // Bottom first; a window met after the desktop goes just below the highest ordinary window.
  // That is B, unless a window of another program (Wine's system tray, say) lies above it.
  auto isTopmost = [](HWND w) { return (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  // The whole list, foreign windows included, is needed to find out which ordinary window is
  // highest on this machine.
  std::vector<HWND> all;
  for (const auto& record : tracker().currentList()) all.push_back(record->window());
  HWND highestOrdinary = nullptr;
  for (HWND w : all) {
    // The list runs from the bottom up, so the last assignment leaves the highest window that is
    // not topmost. C is left out because its own place is what is being tested.
    if (w != c && !isTopmost(w)) highestOrdinary = w;
  }
  auto at = [&](HWND w) { return std::find(all.begin(), all.end(), w) - all.begin(); };
  if (highestOrdinary == b) {
    // Walking down from the top, the tracker meets T, B, A and the desktop, then C. C goes in just
    // below B instead of under the desktop, which gives desktop, A, C, B, T from the bottom.
    EXPECT_EQ(order, (std::vector<HWND>{desktop, a, c, b, t}));
  } else {
    EXPECT_EQ(order, (std::vector<HWND>{desktop, a, b, c, t}));
    // List positions grow upwards, so C's index plus one must be that of the window right above
    // it.
    EXPECT_EQ(at(c) + 1, at(highestOrdinary)) << "C just below the highest ordinary window";
  }
}

TEST_F(TrackingTest, RecordsOfTitlesVisibilityAndClasses) {
  WindowOptions options;
  options.title = std::string(100, 'x');
  HWND longTitle = window(options);
  options.title = "";
  HWND untitled = window(options);
  options.title = "hidden";
  options.style = WS_OVERLAPPEDWINDOW;
  HWND hidden = window(options);
  options.style = WS_POPUP | WS_VISIBLE;  // overlapped windows get a minimum size
  // Left and right are both 10, so the window has no width although it is visible.
  options.rect = {10, 10, 10, 50};
  HWND zero = window(options);
  options.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  options.rect = {100, 100, 400, 300};
  // The four class names that follow probe how names are matched: msime95cnv and msime9Zcnv are
  // left out, so the character after the 9 is free, while the extra x in msime9Zcnvx is enough to
  // make that window tracked. msime97mode is tracked but does not count as top-level.
  options.className = "msime97mode";
  HWND imeMode = window(options);
  options.className = "msime95cnv";
  HWND imeConversion = window(options);
  options.className = "msime9Zcnv";
  HWND imeOther = window(options);
  options.className = "msime9Zcnvx";
  HWND notIme = window(options);
  options.className.clear();
  options.title = "transparent";
  options.exStyle = WS_EX_TRANSPARENT;
  HWND transparent = window(options);
  checkForUpdates();

  const HostingWindow* record = recordOf(longTitle);
  ASSERT_NE(record, nullptr);
  // A title is cut to 63 characters, and titleLength counts the terminator as well, hence 64. An
  // empty title is stored as a null pointer with length 0, not as an empty string of length 1.
  EXPECT_EQ(std::string(record->title()), std::string(63, 'x'));
  EXPECT_EQ(record->titleLength(), 64);
  EXPECT_TRUE(record->isTopLevel());
  record = recordOf(untitled);
  ASSERT_NE(record, nullptr) << "untitled windows are tracked";
  EXPECT_EQ(record->title(), nullptr);
  EXPECT_EQ(record->titleLength(), 0);
  EXPECT_FALSE(record->isTopLevel());
  const char* names[] = {"hidden", "zero", "imeConversion", "imeOther", "transparent"};
  HWND untracked[] = {hidden, zero, imeConversion, imeOther, transparent};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(recordOf(untracked[i]), nullptr) << names[i];
  record = recordOf(imeMode);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->isTopLevel());
  EXPECT_NE(recordOf(notIme), nullptr);
  // Nothing is shared: nothing is hosted.
  for (const auto& r : tracker().currentList()) {
    EXPECT_FALSE(pHC->isWindowHosted(r->window()));
  }
}

TEST_F(TrackingTest, IgnoredClassesAndLayeredWindows) {
  std::vector<ATOM> atoms;
  for (int i = 0; i < 7; ++i) {
    char name[32];
    snprintf(name, sizeof name, "PellixIgnored%d", i);
    atoms.push_back(registerTestClass(name));
  }
  // The engine announced its own window class already.
  int room = HostingWindowTracker::kMaxIgnoredClasses - 1;
  for (int i = 0; i < room; ++i) ExternalRequest(HCM_IGNORE_CLASS, atoms[i]);
  ExternalRequest(HCM_IGNORE_CLASS_2, atoms[6]);  // one too many: not taken
  EXPECT_TRUE(tracker().isIgnoredClass(atoms[0]));
  EXPECT_FALSE(tracker().isIgnoredClass(atoms[6]));

  WindowOptions options;
  options.title = "ignored layered";
  options.className = "PellixIgnored0";
  options.exStyle = WS_EX_LAYERED;
  HWND ignored = window(options);
  options.className = "PellixIgnored6";
  options.title = "counted layered";
  options.rect = {50, 60, 150, 160};
  HWND layered = window(options);
  SetLayeredWindowAttributes(layered, 0, 255, LWA_ALPHA);
  checkForUpdates();
  EXPECT_EQ(recordOf(ignored), nullptr);
  EXPECT_NE(recordOf(layered), nullptr);
  EXPECT_EQ(tracker().visibleLayeredCount(), 1);
  RECT bounds = tracker().layeredBounds();
  EXPECT_EQ(bounds.left, 50);
  EXPECT_EQ(bounds.bottom, 160);
  EXPECT_TRUE(coordinatorParts().isLayeredWindowVisible());
  EXPECT_TRUE(coordinatorParts().intersectsLayeredBounds(XRect(140, 150, 200, 200)));
  EXPECT_FALSE(coordinatorParts().intersectsLayeredBounds(XRect(200, 200, 300, 300)));
}

TEST_F(TrackingTest, UnchangedDesktopKeepsItsRecordsATitleChangeIsAChange) {
  WindowOptions options;
  options.title = "steady";
  HWND w = window(options);
  checkForUpdates();
  const HostingWindow* before = recordOf(w);
  ASSERT_NE(before, nullptr);
  checkForUpdates();
  // Comparing addresses shows that a check which finds no difference leaves the old list in place,
  // so pointers to its records stay usable.
  EXPECT_EQ(recordOf(w), before) << "same record object when nothing changed";
  // Handle, rectangle and style stay the same, so the title alone has to count as a difference.
  SetWindowTextA(w, "renamed");
  checkForUpdates();
  ASSERT_NE(recordOf(w), nullptr);
  EXPECT_STREQ(recordOf(w)->title(), "renamed");
}

TEST_F(TrackingTest, SharingFollowsTheCreatingOrOwningThread) {
  NotifyConnectionStatus(kConnected, 0);
  settle();
  WindowThread task;
  WindowThread other;
  WindowOptions options;
  options.title = "task main";
  HWND main = task.create(options);
  options.title = "owned by the task";
  options.owner = main;
  // Both owned and unrelated are created by a thread that is not shared. Only the owner tells them
  // apart, so this pair proves that ownership is followed.
  HWND owned = other.create(options);  // another thread, owned by the task's window
  options.owner = nullptr;
  options.title = "";
  HWND untitled = task.create(options);
  options.title = "unrelated";
  HWND unrelated = other.create(options);
  // Sharing one window shares its thread: the untitled window becomes hosted without being added
  // itself.
  ASSERT_TRUE(tasks().addTaskID(main, false, false));
  settle();  // HCM_TASK_LIST_CHANGE: the tracker fetches the task list again
  checkForUpdates();
  EXPECT_TRUE(pHC->isWindowHosted(main));
  EXPECT_TRUE(pHC->isWindowHosted(owned));
  EXPECT_TRUE(pHC->isWindowHosted(untitled));
  EXPECT_FALSE(pHC->isWindowHosted(unrelated));
  const HostingWindow* record = recordOf(untitled);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->isShared());
  EXPECT_FALSE(record->isTopLevel()) << "never offered as an application";
  EXPECT_TRUE(recordOf(main)->isTopLevelShared());
  // Each window is destroyed on the thread that created it, while both threads are still running.
  for (HWND w : {main, untitled}) task.destroy(w);
  for (HWND w : {owned, unrelated}) other.destroy(w);
}

TEST_F(TrackingTest, ScreenAreaPseudoWindow) {
  char title[] = "Area";
  // The record of the area takes its title from this buffer, so it is filled before the check that
  // makes the record.
  strcpy(pHC->getSSATitle(), title);
  // Not a real window, just a value that identifies the area.
  HWND pseudo = reinterpret_cast<HWND>(1);
  ASSERT_TRUE(tasks().addSSA(pseudo, 10, 20, 300, 400));
  checkForUpdates();
  // While an area is shared the list holds its pseudo window alone, whatever else is on the
  // desktop.
  ASSERT_EQ(tracker().currentList().size(), 1u);
  const HostingWindow& record = *tracker().currentList().front();
  EXPECT_TRUE(record.isScreenArea());
  EXPECT_TRUE(record.isTopLevelShared());
  EXPECT_STREQ(record.title(), "Area");
  // Four letters and the terminator.
  EXPECT_EQ(record.titleLength(), 5);
  HostingWindow copy(record);
  // The title pointers differ, so isSame has to compare the text.
  EXPECT_TRUE(copy.isSame(record));
  EXPECT_NE(copy.title(), record.title()) << "a copy owns its own title";
  checkForUpdates();
  EXPECT_EQ(&*tracker().currentList().front(), &record);
  ASSERT_TRUE(tasks().removeSSA(pseudo));
  // Only the bottom edge moves, from 400 to 401, which shows that one pixel is enough to replace
  // the record.
  ASSERT_TRUE(tasks().addSSA(pseudo, 10, 20, 300, 401));
  checkForUpdates();
  EXPECT_EQ(tracker().currentList().front()->rect().bottom, 401) << "a new rectangle is a change";
  tasks().removeAll();
}

TEST_F(TrackingTest, RefreshesEveryOneAndAHalfSecondsWhileNothingIsShared) {
  {
    // The coordinator's lock is held for this direct call and released before the waiting starts.
    CoordinatorLock lock;
    tracker().checkForRefresh();
  }
  EXPECT_TRUE(tracker().isTimerPending());
  WindowOptions options;
  options.title = "appears later";
  HWND late = window(options);
  EXPECT_EQ(recordOf(late), nullptr);
  // The test makes no check of its own, so the record can come only from the timer. Four seconds
  // leave room for two periods of one and a half.
  DWORD until = GetTickCount() + 4000;
  while (!recordOf(late) && static_cast<int32_t>(until - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    // The timer needs this thread's messages handled; waiting alone would not let it run.
    settle();
  }
  EXPECT_NE(recordOf(late), nullptr) << "the refresh timer did not pick the window up";
  EXPECT_TRUE(tracker().isTimerPending()) << "and it keeps checking";
}

TEST_F(TrackingTest, TaskPostsAndRefusals) {
  WindowThread thread;
  WindowOptions options;
  options.title = "first";
  HWND first = thread.create(options);
  options.title = "second of the same thread";
  HWND second = thread.create(options);
  WindowThread otherThread;
  options.title = "other";
  HWND other = otherThread.create(options);

  ASSERT_TRUE(tasks().addTaskID(first, false, false));
  // A task is a thread, not a window, so a second window of the same thread is refused as already
  // shared.
  EXPECT_FALSE(tasks().addTaskID(second, false, false));
  ASSERT_TRUE(tasks().addTaskID(other, false, false));
  // Posted messages show up in seen once this thread has retrieved them, so the queue is worked
  // off before they are counted.
  settle();
  std::vector<UINT> numbers = posted();
  ASSERT_GE(numbers.size(), 3u);
  // The first task posts the start and a list change, the second a list change alone, because
  // hosting is already running.
  EXPECT_EQ(numbers[0], HCM_HOSTING_STARTED);
  EXPECT_EQ(numbers[1], HCM_TASK_LIST_CHANGE);
  EXPECT_EQ(numbers[2], HCM_TASK_LIST_CHANGE);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), HCM_HOSTING_STARTED), 1);

  uint32_t buffer[4] = {};
  EXPECT_EQ(tasks().retrieveTaskList(buffer, 4), 2);
  EXPECT_EQ(buffer[0], otherThread.threadId()) << "newest first";
  EXPECT_EQ(buffer[1], thread.threadId());
  // The result is the number of tasks, not the number copied: with room for one entry it is still
  // 2.
  EXPECT_EQ(tasks().retrieveTaskList(buffer, 1), 2);

  // Exclusion works both ways: an area is refused while tasks are shared, and further down a task
  // is refused while an area is.
  EXPECT_FALSE(tasks().addSSA(reinterpret_cast<HWND>(1), 0, 0, 10, 10));
  EXPECT_FALSE(tasks().removeSSA(reinterpret_cast<HWND>(1)));
  seen.clear();
  EXPECT_TRUE(tasks().removeAll());
  EXPECT_EQ(tasks().taskCount(), 0);
  settle();
  numbers = posted();
  // Two tasks were removed, yet the stop is posted once for the whole removal.
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), HCM_HOSTING_STOPPED), 1);

  seen.clear();
  EXPECT_TRUE(tasks().removeAll());  // nothing shared: stopped all the same
  settle();
  numbers = posted();
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), HCM_HOSTING_STOPPED), 1);

  ASSERT_TRUE(tasks().addSSA(reinterpret_cast<HWND>(1), 0, 0, 10, 10));
  EXPECT_FALSE(tasks().addTaskID(first, false, false)) << "a screen area is exclusive";
  EXPECT_TRUE(tasks().removeAll());
  EXPECT_FALSE(tasks().isScreenAreaMode());
  thread.destroy(first);
  thread.destroy(second);
  otherThread.destroy(other);
}

TEST_F(TrackingTest, TaskWithoutWindowsIsDroppedOnTheSeventhCheck) {
  WindowThread thread;
  WindowOptions options;
  options.title = "short-lived";
  HWND w = thread.create(options);
  ASSERT_TRUE(tasks().addTaskID(w, false, false));
  settle();
  checkForUpdates();
  // The thread keeps running without a window, so what gets the task dropped is the lack of
  // windows and not the end of the thread.
  thread.destroy(w);
  checkForUpdates();  // the change itself is the first check without a window
  // The window list need not change any more, so checkForUpdates might pass nothing on; these
  // calls make checks two to six directly. The task must survive all six.
  for (int i = 2; i <= 6; ++i) notifyTasksOfWindowList();
  EXPECT_EQ(tasks().taskCount(), 1);
  // A window of the task reappears: the count starts again.
  options.title = "back again";
  HWND again = thread.create(options);
  // Had the count gone on from six instead of starting again, the task would be dropped during the
  // next few checks.
  checkForUpdates();
  EXPECT_EQ(tasks().taskCount(), 1);
  thread.destroy(again);
  checkForUpdates();
  for (int i = 2; i <= 6; ++i) EXPECT_TRUE(notifyTasksOfWindowList());
  EXPECT_EQ(tasks().taskCount(), 1);
  // The seventh check in a row without a window, counting the one made by checkForUpdates above.
  notifyTasksOfWindowList();
  EXPECT_EQ(tasks().taskCount(), 0);
}

TEST_F(TrackingTest, ActivateTaskRestoresSharedWindowsOnly) {
  WindowOptions options;
  options.title = "to restore";
  HWND shared = window(options);
  options.title = "maximised before";
  HWND wasMaximised = window(options);
  options.title = "not shared";
  WindowThread otherThread;
  HWND notShared = otherThread.create(options);
  ASSERT_TRUE(tasks().addTaskID(shared, false, false));
  // Minimising a maximised window makes Windows remember that state, so restoring must bring it
  // back maximised, while the other window returns to its normal size.
  ShowWindow(wasMaximised, SW_MAXIMIZE);
  ShowWindow(wasMaximised, SW_MINIMIZE);
  ShowWindow(shared, SW_MINIMIZE);
  ShowWindow(notShared, SW_MINIMIZE);
  auto activate = [&](uint32_t handle, size_t length = 7) {
    // The handle fills bytes 3 to 6, highest byte first: 0xDEAD0000 is sent as DE AD 00 00. A
    // length of 6 therefore cuts off its last byte.
    uint8_t message[7] = {0x87,
                          0,
                          0,
                          static_cast<uint8_t>(handle >> 24),
                          static_cast<uint8_t>(handle >> 16),
                          static_cast<uint8_t>(handle >> 8),
                          static_cast<uint8_t>(handle)};
    tasks().activateTask(message, length);
  };
  // Window handles have 32 significant bits, so nothing is lost in the cast.
  auto handleOf = [](HWND w) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)); };
  activate(handleOf(shared), 6);  // too short: nothing
  EXPECT_TRUE(IsIconic(shared));
  // Made-up handles: the calls have to return without disturbing anything.
  activate(1);
  activate(0xDEAD0000u);
  activate(handleOf(notShared));
  // Minimised windows make the refusal visible, since an activation would have restored this one.
  EXPECT_TRUE(IsIconic(notShared)) << "a viewer brought forward a window that is not shared";
  activate(handleOf(shared));
  EXPECT_FALSE(IsIconic(shared));
  EXPECT_FALSE(IsZoomed(shared));
  activate(handleOf(wasMaximised));  // same thread as shared: its task is shared too
  EXPECT_TRUE(IsZoomed(wasMaximised));
  otherThread.destroy(notShared);
  tasks().removeAll();
}

TEST_F(TrackingTest, MaximiseAndForegroundOnShare) {
  WindowOptions options;
  options.title = "share me";
  HWND w = window(options);
  ShowWindow(w, SW_MINIMIZE);
  // Both switches are set before the task is added, because they take effect at the moment of
  // sharing.
  tasks().maximizeOnShare = true;
  tasks().foregroundOnShare = true;
  ASSERT_TRUE(tasks().addTaskID(w, false, true));
  EXPECT_TRUE(IsZoomed(w));
  // Activation reaches Wine through the X server: give it a moment.
  for (int i = 0; i < 50 && GetForegroundWindow() != w; ++i) pumpFor(20);
  EXPECT_EQ(GetForegroundWindow(), w);
  settle();
  bool announced = false;
  for (const MSG& m : seen) {
    // The window handle travels in wParam, which posted() drops, so the recorded messages are
    // searched directly.
    announced |= m.message == HCM_APP_SHARED && m.wParam == reinterpret_cast<WPARAM>(w);
  }
  EXPECT_TRUE(announced);
  tasks().removeAll();
}

TEST_F(TrackingTest, ForeignApplicationNotepad) {
  Notepad notepadProcess;
  HWND notepad = notepadProcess.window();
  ASSERT_NE(notepad, nullptr);
  ASSERT_TRUE(tasks().addTaskID(notepad, false, false));
  settle();
  checkForUpdates();
  EXPECT_TRUE(pHC->isWindowHosted(notepad));
  const HostingWindow* record = recordOf(notepad);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->title(), nullptr);
  // The title also holds the document's name, so only a part of it is compared.
  EXPECT_NE(std::string(record->title()).find("Notepad"), std::string::npos);
  EXPECT_TRUE(record->isTopLevelShared());
  // Ending the process waits for it to exit, so its window should be gone before the next check.
  notepadProcess.end();
  checkForUpdates();
  EXPECT_EQ(recordOf(notepad), nullptr);
  tasks().removeAll();
}

TEST_F(TrackingTest, RecordsOfWindowsThatAreGone) {
  WindowOptions options;
  // Made without the fixture's window(), because the test destroys it at once and TearDown need
  // not know of it.
  HWND w = createTestWindow(options);
  DestroyWindow(w);
  uint32_t task = GetCurrentThreadId();
  // The task list names the very thread that created the window, yet a destroyed window must not
  // count as shared, since its thread can no longer be found from the handle.
  HostingWindow record(w, &task, 1);
  EXPECT_FALSE(record.isTrackable());
  EXPECT_FALSE(record.isShared());
  EXPECT_EQ(record.title(), nullptr);
  // A handle that was never a window, with no task list at all, must give an untrackable record
  // instead of a fault.
  HostingWindow bogus(reinterpret_cast<HWND>(0x12345678), nullptr, 0);
  EXPECT_FALSE(bogus.isTrackable());
}

}  // namespace
