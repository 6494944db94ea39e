// Window events under Wine: which kinds an out-of-context hook receives for a window of this
// process and for one of another process (Wine's notepad); and the engine's change check driven
// by them, with the engine linked in and this thread as the application thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"
#include "tracking/window_event_hook.h"

namespace {

struct SeenEvent {
  DWORD event;
  HWND window;
  LONG object;
};
std::vector<SeenEvent> recorded;

void CALLBACK recordEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD,
                          DWORD) {
  recorded.push_back({event, window, object});
}

bool wasSeen(DWORD event, HWND window) {
  for (const SeenEvent& e : recorded) {
    if (e.event == event && e.window == window && e.object == OBJID_WINDOW) return true;
  }
  return false;
}

struct Step {
  const char* name;
  DWORD event;
  std::function<void(HWND)> action;
};

// Runs each step against the window and reports which events came.
std::vector<std::string> probe(HWND window, const std::vector<Step>& steps, const char* whose) {
  std::vector<std::string> missing;
  for (const Step& step : steps) {
    recorded.clear();
    step.action(window);
    pumpFor(300);
    const bool seen = wasSeen(step.event, window);
    printf("  %-8s %-32s %s\n", whose, step.name, seen ? "delivered" : "NOT delivered");
    if (!seen) missing.push_back(step.name);
  }
  return missing;
}

std::vector<Step> windowSteps() {
  return {
      {"EVENT_OBJECT_LOCATIONCHANGE move", EVENT_OBJECT_LOCATIONCHANGE,
       [](HWND w) { SetWindowPos(w, nullptr, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }},
      {"EVENT_OBJECT_LOCATIONCHANGE size", EVENT_OBJECT_LOCATIONCHANGE,
       [](HWND w) { SetWindowPos(w, nullptr, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER); }},
      {"EVENT_OBJECT_REORDER", EVENT_OBJECT_REORDER,
       [](HWND w) {
         SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       }},
      {"EVENT_OBJECT_LOCATIONCHANGE z only", EVENT_OBJECT_LOCATIONCHANGE,
       [](HWND w) {
         SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       }},
      {"EVENT_OBJECT_NAMECHANGE", EVENT_OBJECT_NAMECHANGE,
       [](HWND w) { SetWindowTextA(w, "Renamed by the probe"); }},
      {"EVENT_SYSTEM_FOREGROUND", EVENT_SYSTEM_FOREGROUND,
       [](HWND w) {
         SetForegroundWindow(GetDesktopWindow());
         SetForegroundWindow(w);
       }},
      {"EVENT_SYSTEM_MINIMIZESTART", EVENT_SYSTEM_MINIMIZESTART,
       [](HWND w) { ShowWindow(w, SW_MINIMIZE); }},
      {"EVENT_SYSTEM_MINIMIZEEND", EVENT_SYSTEM_MINIMIZEEND,
       [](HWND w) { ShowWindow(w, SW_RESTORE); }},
      {"EVENT_OBJECT_HIDE", EVENT_OBJECT_HIDE, [](HWND w) { ShowWindow(w, SW_HIDE); }},
      {"EVENT_OBJECT_SHOW", EVENT_OBJECT_SHOW, [](HWND w) { ShowWindow(w, SW_SHOWNA); }},
      {"EVENT_SYSTEM_MOVESIZESTART", EVENT_SYSTEM_MOVESIZESTART,
       [](HWND w) {
         // A keyboard move loop: started by the command, ended by Enter.
         SetForegroundWindow(w);
         PostMessageA(w, WM_SYSCOMMAND, SC_MOVE, 0);
         pumpFor(200);
         keybd_event(VK_RIGHT, 0, 0, 0);
         keybd_event(VK_RIGHT, 0, KEYEVENTF_KEYUP, 0);
         pumpFor(100);
         keybd_event(VK_RETURN, 0, 0, 0);
         keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
       }},
  };
}

TEST(WindowEventsTest, OnlyEventsAboutWholeWindowsCount) {
  struct Case {
    DWORD event;
    LONG object;
    LONG child;
    std::optional<WindowEvent> kind;
  };
  const Case cases[] = {
      {EVENT_OBJECT_LOCATIONCHANGE, OBJID_WINDOW, CHILDID_SELF, WindowEvent::kMoved},
      {EVENT_OBJECT_LOCATIONCHANGE, OBJID_CARET, CHILDID_SELF, std::nullopt},
      {EVENT_OBJECT_LOCATIONCHANGE, OBJID_CURSOR, CHILDID_SELF, std::nullopt},
      {EVENT_OBJECT_SHOW, OBJID_VSCROLL, CHILDID_SELF, std::nullopt},
      {EVENT_OBJECT_NAMECHANGE, OBJID_WINDOW, 3, std::nullopt},  // an item of a list
      {EVENT_OBJECT_FOCUS, OBJID_CLIENT, CHILDID_SELF, WindowEvent::kFocus},
      {EVENT_OBJECT_FOCUS, OBJID_CLIENT, 7, std::nullopt},  // an element inside a window
      {EVENT_OBJECT_REORDER, OBJID_CLIENT, CHILDID_SELF, WindowEvent::kReordered},
      {EVENT_SYSTEM_FOREGROUND, OBJID_WINDOW, CHILDID_SELF, WindowEvent::kForeground},
      {EVENT_SYSTEM_MOVESIZESTART, OBJID_WINDOW, CHILDID_SELF, std::nullopt},
      {EVENT_OBJECT_VALUECHANGE, OBJID_WINDOW, CHILDID_SELF, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowEventHook::classify(c.event, c.object, c.child), c.kind)
        << std::hex << c.event << " " << c.object;
  }
}

TEST(WindowEventsTest, WineCoverage) {
  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, recordEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  printf("window events delivered to an out-of-context hook:\n");
  {
    WindowThread thread;
    recorded.clear();
    WindowOptions options;
    options.title = "Probe window";
    HWND own = thread.create(options);
    pumpFor(300);
    printf("  %-8s %-32s %s\n", "own", "EVENT_OBJECT_CREATE",
           wasSeen(EVENT_OBJECT_CREATE, own) ? "delivered" : "NOT delivered");
    printf("  %-8s %-32s %s\n", "own", "EVENT_OBJECT_SHOW (at creation)",
           wasSeen(EVENT_OBJECT_SHOW, own) ? "delivered" : "NOT delivered");
    probe(own, windowSteps(), "own");
    recorded.clear();
    thread.destroy(own);
    pumpFor(300);
    printf("  %-8s %-32s %s\n", "own", "EVENT_OBJECT_DESTROY",
           wasSeen(EVENT_OBJECT_DESTROY, own) ? "delivered" : "NOT delivered");
  }
  {
    recorded.clear();
    Notepad notepad;
    HWND other = notepad.window();
    ASSERT_NE(other, nullptr);
    pumpFor(300);
    printf("  %-8s %-32s %s\n", "notepad", "EVENT_OBJECT_CREATE",
           wasSeen(EVENT_OBJECT_CREATE, other) ? "delivered" : "NOT delivered");
    probe(other, windowSteps(), "notepad");
    recorded.clear();
    PostMessageA(other, WM_CLOSE, 0, 0);
    pumpFor(500);
    printf("  %-8s %-32s %s\n", "notepad", "EVENT_OBJECT_DESTROY (closed)",
           wasSeen(EVENT_OBJECT_DESTROY, other) ? "delivered" : "NOT delivered");
  }
  UnhookWinEvent(hook);
}

}  // namespace

namespace {

using Clock = DWORD;
constexpr DWORD kSafetyNetMs = HostingWindowTracker::kSafetyNetMs;
// What a busy machine adds to a check's lateness: a tick (80 ms) and scheduling.
constexpr DWORD kSlackMs = 250;

class WindowCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostDriver(linkedExports()).launch();
    char* data;
    int handle;
    GetPacket(&data, &handle, 0);
    ASSERT_NE(pHC, nullptr);
    NotifyConnectionStatus(kConnected, 0);
    settleEngine();
    WindowOptions options;
    options.title = "shared";
    shared_ = thread_.create(options);
    ASSERT_TRUE(pHC->shareApp(shared_, false));
    settleEngine();  // hosting starts, and with it the window events
    ASSERT_TRUE(coordinatorParts().isHostingStarted());
  }
  void TearDown() override {
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
  }
  HostingWindowTracker& tracker() { return *coordinatorParts().windowTracker(); }
  const HostingWindow* recordOf(HWND w) {
    for (const auto& record : tracker().currentList()) {
      if (record->window() == w) return record.get();
    }
    return nullptr;
  }
  // One output cycle's change check, with the engine's messages (window events among them)
  // handled first.
  void cycle() {
    settleEngine();
    pHC->checkForChanges();
  }
  // Runs cycles until the tracker has just enumerated: the safety net is then a whole period away.
  void afterEnumeration() {
    const int before = tracker().enumerationCount();
    for (Clock until = GetTickCount() + 2 * kSafetyNetMs;
         tracker().enumerationCount() == before &&
         static_cast<int32_t>(until - GetTickCount()) > 0;) {
      cycle();
      Sleep(5);
    }
  }
  // Cycles every 20 ms (a tick's pace) until seen() holds; the milliseconds that took, or -1.
  int msUntil(const std::function<bool()>& seen, DWORD limitMs = 3000) {
    const Clock start = GetTickCount();
    while (GetTickCount() - start < limitMs) {
      cycle();
      if (seen()) return static_cast<int>(GetTickCount() - start);
      Sleep(20);
    }
    return -1;
  }
  bool outputOneShotPending() {
    PeriodTimer& timer = coordinatorParts().periodTimer();
    for (int handle = 1; handle <= PeriodTimer::kSlotCount; ++handle) {
      const TimerSlot& slot = timer.slot(handle);
      if (slot.inUse && slot.oneShot && slot.callback == HostingOutputManager::HOMOneShotCallback) {
        return true;
      }
    }
    return false;
  }

  WindowThread thread_;
  HWND shared_ = nullptr;
};

TEST_F(WindowCheckTest, AStillScreenIsEnumeratedOnlyByTheSafetyNet) {
  ASSERT_TRUE(coordinatorParts().hasWindowEvents());
  afterEnumeration();
  int checks = 0;
  const int before = tracker().enumerationCount();
  const Clock start = GetTickCount();
  while (GetTickCount() - start < kSafetyNetMs / 2) {
    cycle();
    ++checks;
    Sleep(10);
  }
  EXPECT_EQ(tracker().enumerationCount(), before)
      << "no event, no enumeration (" << checks << " checks)";
  const Clock second = GetTickCount();
  while (GetTickCount() - second < 2000) {
    cycle();
    Sleep(10);
  }
  const int enumerations = tracker().enumerationCount() - before;
  EXPECT_GE(enumerations, static_cast<int>(2000 / (kSafetyNetMs + kSlackMs)));
  EXPECT_LE(enumerations, static_cast<int>(2000 / kSafetyNetMs) + 2);
}

TEST_F(WindowCheckTest, ChangesAreSeenAtOnceWithAnEventAndWithinTheSafetyNetWithout) {
  afterEnumeration();
  WindowOptions options;
  options.title = "created";
  HWND created = thread_.create(options);
  // Creation is announced under Wine as on Windows: seen at the first check.
  EXPECT_LT(msUntil([&] { return recordOf(created) != nullptr; }), 100);

  struct Change {
    const char* name;
    std::function<void()> make;
    std::function<bool()> seen;
  };
  const std::vector<Change> changes = {
      {"move", [&] { SetWindowPos(created, nullptr, 160, 140, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       [&] { return recordOf(created) && recordOf(created)->rect().left == 160; }},
      {"resize", [&] { SetWindowPos(created, nullptr, 0, 0, 350, 250, SWP_NOMOVE | SWP_NOZORDER); },
       [&] { return recordOf(created) && recordOf(created)->rect().right == 160 + 350; }},
      {"rename", [&] { SetWindowTextA(created, "renamed"); },
       [&] { return recordOf(created) && strcmp(recordOf(created)->title(), "renamed") == 0; }},
      {"hide", [&] { ShowWindow(created, SW_HIDE); }, [&] { return !recordOf(created); }},
      {"show", [&] { ShowWindow(created, SW_SHOWNA); },
       [&] { return recordOf(created) != nullptr; }},
      // No platform announces this one.
      {"made see-through",
       [&] {
         SetWindowLongA(created, GWL_EXSTYLE,
                        GetWindowLongA(created, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
       },
       [&] { return !recordOf(created); }},
  };
  for (const Change& change : changes) {
    afterEnumeration();
    change.make();
    const int ms = msUntil(change.seen);
    printf("  %-18s seen after %d ms\n", change.name, ms);
    EXPECT_GE(ms, 0) << change.name;
    EXPECT_LE(ms, static_cast<int>(kSafetyNetMs + kSlackMs)) << change.name;
  }
  thread_.destroy(created);
}

TEST_F(WindowCheckTest, AnotherProgramsWindowIsSeenAtOnceWhenItComes) {
  afterEnumeration();
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  // Its creation was announced; the window may only have become visible since, which the check
  // finds then.
  EXPECT_GE(msUntil([&] { return recordOf(notepad.window()) != nullptr; }), 0);
  afterEnumeration();
  SetWindowPos(notepad.window(), nullptr, 210, 190, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_LE(msUntil([&] {
              const HostingWindow* r = recordOf(notepad.window());
              return r && r->rect().left == 210;
            }),
            static_cast<int>(kSafetyNetMs + kSlackMs));
}

TEST_F(WindowCheckTest, AnEventThatMovesTheSharedPictureStartsATickAtOnce) {
  WindowEventSink& sink = coordinatorParts().windowEventSink();
  WindowOptions options;
  options.title = "hidden";
  options.style = WS_OVERLAPPEDWINDOW;
  HWND hidden = thread_.create(options);
  options.title = "child";
  options.style = WS_CHILD | WS_VISIBLE;
  options.owner = shared_;
  options.rect = {0, 0, 50, 50};
  HWND child = thread_.create(options);
  options.title = "goes";
  options.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  options.owner = nullptr;
  HWND goes = thread_.create(options);
  struct Case {
    WindowEvent event;
    HWND window;
    bool due;   // the next check enumerates
    bool tick;  // the output manager's one-shot tick starts
  };
  const Case cases[] = {
      {WindowEvent::kMoved, shared_, true, true},
      {WindowEvent::kHidden, shared_, true, true},
      {WindowEvent::kShown, shared_, true, true},
      {WindowEvent::kForeground, shared_, true, true},
      {WindowEvent::kRenamed, shared_, true, false},  // the list changes, the picture does not
      {WindowEvent::kMoved, hidden, false, false},    // a window nobody sees
      {WindowEvent::kMoved, child, false, false},     // not a top-level window
      {WindowEvent::kDestroyed, goes, true, true},    // gone, but the last enumeration saw it
      {WindowEvent::kReordered, GetDesktopWindow(), true, true},  // top-level windows restacked
      {WindowEvent::kReordered, hidden, false, false},            // a hidden window's children
  };
  for (const Case& c : cases) {
    afterEnumeration();
    // Until the last case's one-shot has fired and a tick has run.
    HostingOutputManager& output = *coordinatorParts().outputManager();
    const uint64_t ticks = output.tickPhases().ticks;
    for (Clock until = GetTickCount() + 1000;
         (outputOneShotPending() || output.tickPhases().ticks == ticks) &&
         static_cast<int32_t>(until - GetTickCount()) > 0;) {
      settleEngine();
      Sleep(5);
    }
    ASSERT_FALSE(outputOneShotPending());
    if (c.window == goes) thread_.destroy(goes);
    {
      CoordinatorLock lock;
      sink.onWindowEvent(c.event, c.window);
    }
    EXPECT_EQ(outputOneShotPending(), c.tick) << static_cast<int>(c.event) << " " << c.window;
    EXPECT_EQ(tracker().isCheckDue(GetTickCount()), c.due)
        << static_cast<int>(c.event) << " " << c.window;
  }
  thread_.destroy(hidden);
}

TEST_F(WindowCheckTest, TheHookIsSetOnlyWhileHosting) {
  EXPECT_TRUE(coordinatorParts().hasWindowEvents());
  pHC->unshareApp(shared_);
  settleEngine();
  EXPECT_FALSE(coordinatorParts().hasWindowEvents());
  EXPECT_TRUE(tracker().isCheckDue(GetTickCount())) << "without events every check enumerates";
  ASSERT_TRUE(pHC->shareApp(shared_, false));
  settleEngine();
  EXPECT_TRUE(coordinatorParts().hasWindowEvents());
}

}  // namespace
