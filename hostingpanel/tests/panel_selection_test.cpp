// Choosing what to share: the application list dialog and the pointer selection, driven with
// real mouse and keyboard input.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_pointer.h"
#include "hcm_messages.h"
#include "panel_fixture.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "screen_shot.h"

namespace {

using SelectionTest = PanelTest;

// The open list dialog of the menu thread and the texts of its list box.
HWND waitForListDialog() {
  // The thread id is read afresh on each poll, and a wait that gives up returns null, which the
  // callers assert on.
  HWND dialog = nullptr;
  waitUntil([&] {
    return (dialog = findDialogOfThread(panel::menuThread().threadId.load())) != nullptr;
  });
  return dialog;
}

// Asks the list box by messages, which run on the menu thread that owns it; both threads share one
// process, so the buffer's address is valid there.
std::vector<std::string> listTexts(HWND dialog) {
  HWND box = GetDlgItem(dialog, 20000);
  std::vector<std::string> texts;
  int count = static_cast<int>(SendMessageA(box, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[128] = {};
    SendMessageA(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.push_back(text);
  }
  return texts;
}

POINT itemCentre(HWND dialog, int index) {
  HWND box = GetDlgItem(dialog, 20000);
  RECT item{};
  // LB_GETITEMRECT answers in the list box's client coordinates, while clickAt takes screen
  // coordinates, hence the conversion below.
  SendMessageA(box, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  ClientToScreen(box, &centre);
  return centre;
}

// Of the five windows given to the host, the shared one and the hidden one never appear as rows;
// the rest keep the order in which they were added. With the shell filter on, row 1 is "Second
// editor"; with it off, "Program Manager" takes row 1 and "Second editor" moves to row 2.
TEST_F(SelectionTest, ListDialogOffersUnsharedTopLevelWindowsAndPostsTheChoice) {
  TestWindow shared("Already shared", 20, 20, 200, 100);
  TestWindow first("First editor", 40, 40, 200, 100);
  TestWindow shell("Program Manager", 60, 60, 200, 100);
  TestWindow second("Second editor", 80, 80, 200, 100);
  TestWindow hidden("Hidden tool", 100, 100, 200, 100);
  ShowWindow(hidden.get(), SW_HIDE);  // not visible: not top level
  host_.addShareable(shared.get(), true);
  host_.addShareable(first.get(), false);
  host_.addShareable(shell.get(), false);
  host_.addShareable(hidden.get(), false);
  host_.addShareable(second.get(), false);

  struct Case {
    const char* name;
    bool filterShell;
    std::function<void(HWND dialog)> act;
    // Null stands for a cancelled dialog, which still posts an answer, only without a window.
    HWND expected;
  };
  const Case cases[] = {
      {"double click on the second row", true,
       [](HWND d) {
         POINT p = itemCentre(d, 1);
         clickAt(p.x, p.y, true);
       },
       second.get()},
      {"click on a row, then Enter", true,
       [](HWND d) {
         POINT p = itemCentre(d, 0);
         clickAt(p.x, p.y);
         pressKey(VK_RETURN);
       },
       first.get()},
      {"Enter without a selected row", true, [](HWND) { pressKey(VK_RETURN); }, nullptr},
      {"Escape", true, [](HWND) { pressKey(VK_ESCAPE); }, nullptr},
      {"shell listed when the filter is off", false,
       [](HWND d) {
         POINT p = itemCentre(d, 1);
         clickAt(p.x, p.y, true);
       },
       shell.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the panel starts, so that it finds this case's value whenever it reads the
    // setting.
    COM_WriteRegistryBool(HI_REG_SECTION, HI_REG_PROGMAN_ENTRY, 1, c.filterShell ? 1 : 0);
    startPanel();
    // Cleared after the start, so that only what the dialog causes is counted.
    host_.posted.clear();
    host_.sharedApps.clear();
    panel_->shareApp(IDM_SHARE_APP_2);
    HWND dialog = waitForListDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog comes up on the menu thread; this gives that thread time to settle before its
    // state, rows and focus are checked.
    pumpFor(50);
    EXPECT_TRUE(panel_->isListDialogOpen());
    std::vector<std::string> expectedRows = {"First editor", "Second editor"};
    if (!c.filterShell) expectedRows = {"First editor", "Program Manager", "Second editor"};
    EXPECT_EQ(listTexts(dialog), expectedRows);
    // GetFocus would report only the calling thread's focus, so the menu thread is asked through
    // GetGUIThreadInfo, which fails unless cbSize is set.
    GUITHREADINFO focus{};
    focus.cbSize = sizeof(focus);
    GetGUIThreadInfo(menuThreadId(), &focus);
    EXPECT_EQ(focus.hwndFocus, GetDlgItem(dialog, 20000));
    if (std::string(c.name) == "Escape") saveScreenshot("application_list");
    // Typed keys go to the foreground window, so the dialog must be in front before the case acts.
    SetForegroundWindow(dialog);
    pumpFor(30);
    c.act(dialog);
    ASSERT_TRUE(waitUntil([&] { return !host_.postedOf(HCM_APP_SELECTION).empty(); }));
    // Leaves time for a second, unwanted answer to arrive; without it the count of one would prove
    // little.
    pumpFor(50);
    auto results = host_.postedOf(HCM_APP_SELECTION);
    ASSERT_EQ(results.size(), 1u) << "exactly one answer per dialog";
    EXPECT_EQ(reinterpret_cast<HWND>(results[0].first), c.expected);
    EXPECT_EQ(results[0].second, HostingAppShare);
    EXPECT_FALSE(panel_->isListDialogOpen());
    if (c.expected) {
      ASSERT_EQ(host_.sharedApps.size(), 1u);
      EXPECT_EQ(host_.sharedApps[0], c.expected);
    } else {
      EXPECT_TRUE(host_.sharedApps.empty());
    }
    EXPECT_EQ(findDialogOfThread(menuThreadId()), nullptr);
    stopPanel();
  }
  // The registry entry outlives the process; left in place, the last case's 0 would show the shell
  // window in later runs.
  COM_DeleteEntry(HI_REG_SECTION, HI_REG_PROGMAN_ENTRY);
}

TEST_F(SelectionTest, IconClickWithTheListOpenBringsTheListForward) {
  TestWindow other("Some other window", 10, 10, 250, 150);
  host_.addShareable(other.get(), false);
  startPanel();
  panel_->shareApp(IDM_SHARE_APP_2);
  HWND dialog = waitForListDialog();
  ASSERT_NE(dialog, nullptr);
  pumpFor(100);
  // The user clicks into the other window (again, should the first click only have settled the
  // pointer).
  bool behind = false;
  for (int attempt = 0; attempt < 3 && !behind; ++attempt) {
    // The point lies inside the other window, which spans 10,10 to 260,160.
    clickAt(100, 100);
    behind = waitUntil([&] { return GetForegroundWindow() == other.get(); }, 1000);
  }
  ASSERT_TRUE(behind);
  panel_->showContextMenu();
  ASSERT_TRUE(waitUntil([&] { return GetForegroundWindow() == dialog; }));
  // That no menu appears cannot be waited for, so the test lets some time pass and then looks.
  pumpFor(200);
  EXPECT_EQ(findPopupMenuWindow(), nullptr);
  // A second list request while it is open does not stack another dialog either.
  panel_->shareApp(IDM_SHARE_APP_2);
  pumpFor(200);
  EXPECT_EQ(findDialogOfThread(menuThreadId()), dialog);
  // Cancelled by message, so that no dialog is left open when the fixture takes the panel down.
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(waitUntil([&] { return !panel_->isListDialogOpen(); }));
}

// Starts a selection and runs input on a thread of its own while it runs; this thread keeps
// handling its messages (the selection may run on another thread, which may send to this one's
// windows), and returns once the selection is over.
template <typename F>
void whileSelecting(F input, const std::function<void()>& select) {
  // Atomic because the driver thread sets it while this thread polls it.
  std::atomic<bool> driven{false};
  std::thread driver([&] {
    HWND overlay = nullptr;
    // Looks for the overlay for about 3 seconds, 300 times 10 ms, since the selection starts only
    // after this thread does.
    for (int i = 0; i < 300 && !(overlay = findProcessWindow(kOverlayClassName)); ++i) Sleep(10);
    if (overlay) {
      Sleep(50);
      input(overlay);
    } else {
      ADD_FAILURE() << "no overlay";
    }
    // Never leave the selection running.
    for (int i = 0; i < 100 && findProcessWindow(kOverlayClassName); ++i) Sleep(20);
    // Posted straight to the overlay instead of typed, so that it works whichever window has the
    // keyboard.
    if (HWND left = findProcessWindow(kOverlayClassName))
      PostMessageA(left, WM_KEYUP, VK_ESCAPE, 0);
    driven = true;
  });
  select();
  // Joining at once would stop this thread from handling messages, so it pumps until the driver
  // reports that it is done. The 10 seconds exceed the driver's own waits of about 3 and 2
  // seconds.
  EXPECT_TRUE(waitUntil([&] { return driven.load(); }, 10000));
  driver.join();
  pumpFor(30);
}

// Whatever the direction of the drag, the result is ordered left, top, right, bottom: from 300,200
// to 100,50 gives 100, 50, 300, 200. A click gives an area with equal corners, and Escape gives no
// result at all.
TEST_F(SelectionTest, ScreenAreaByDraggingClickingOrEscape) {
  TestWindow behind("Under the overlay", 60, 20, 420, 300);
  startPanel();
  struct Case {
    const char* name;
    std::function<void(HWND)> input;
    bool posted;
    int32_t rect[4];
  };
  const Case cases[] = {
      {"drag up and to the left",
       [](HWND) {
         SetCursorPos(300, 200);
         moveMouseTo(300, 200);
         mouseButton(true);
         // Passes through 250,163, then 200,126, 150,89 and 100,52; the next move lands exactly on
         // the corner the case expects.
         for (int step = 1; step <= 4; ++step) moveMouseTo(300 - 50 * step, 200 - 37 * step);
         moveMouseTo(100, 50);
         // Taken while the button is still down, because releasing it ends the selection and
         // removes the overlay.
         saveScreenshot("overlay_drag");
         mouseButton(false);
       },
       true,
       {100, 50, 300, 200}},
      {"click without dragging", [](HWND) { clickAt(400, 300); }, true, {400, 300, 400, 300}},
      {"Escape", [](HWND) { pressKey(VK_ESCAPE); }, false, {}},
      {"Escape while dragging",
       [](HWND) {
         SetCursorPos(50, 60);
         moveMouseTo(50, 60);
         mouseButton(true);
         moveMouseTo(150, 160);
         pressKey(VK_ESCAPE);
         // The release comes after Escape has ended the drag and must not produce an area.
         mouseButton(false);
       },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.posted.clear();
    host_.calls.clear();
    // The host's thread only asks: the selection runs on the menu thread.
    whileSelecting(c.input, [&] {
      panel_->shareSSA();
      HWND overlay = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (overlay = findProcessWindow(kOverlayClassName)); }));
      // Proves that the overlay belongs to the menu thread and not to this one, which made the
      // request.
      EXPECT_EQ(GetWindowThreadProcessId(overlay, nullptr), menuThreadId());
    });
    ASSERT_TRUE(waitUntil([&] { return !panel_->appPointer()->isSelecting(); }));
    pumpFor(30);
    EXPECT_EQ(findProcessWindow(kOverlayClassName), nullptr);
    EXPECT_EQ(panel_->appPointer()->mode(), AppPointer::kIdle);
    auto results = host_.postedOf(HCM_SSA_SELECTION);
    if (!c.posted) {
      EXPECT_TRUE(results.empty());
      // Escape must not reach the host in either way, neither as a message nor as a call.
      EXPECT_TRUE(host_.calls.empty());
      continue;
    }
    ASSERT_EQ(results.size(), 1u);
    // The message carries only the address of four numbers held by the app pointer, so they can be
    // read only while that object exists.
    const auto* rect = reinterpret_cast<const int32_t*>(results[0].second);
    EXPECT_EQ(rect, panel_->appPointer()->postedRect());
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(c.rect, c.rect + 4));
    char expected[128];
    snprintf(expected, sizeof(expected), "shareSSA %d %d %d %d %s", c.rect[0], c.rect[1], c.rect[2],
             c.rect[3], panel_->ssaTitle());
    // Comparing the whole vector also proves that the host was called once and for nothing else.
    EXPECT_EQ(host_.calls, std::vector<std::string>{expected});
  }
}

TEST_F(SelectionTest, WindowByPointingAndTheDesktopRule) {
  TestWindow target("Pick me", 100, 100, 300, 200);
  TestWindow taskbar("", 0, 700, 1024, 40, "Shell_TrayWnd");
  struct Case {
    const char* name;
    bool desktopMayBePicked;
    std::function<void(HWND)> input;
    HWND expected;
  };
  const Case cases[] = {
      {"click on a window", false, [](HWND) { clickAt(250, 200); }, target.get()},
      {"taskbar starts the choice over", false,
       [&](HWND first) {
         clickAt(500, 720);
         HWND again = nullptr;
         for (int i = 0; i < 200; ++i) {
           again = findProcessWindow(kOverlayClassName);
           // The first overlay may still be up for a moment, so only a different window handle
           // counts as the new choice.
           if (again && again != first) break;
           Sleep(10);
         }
         EXPECT_NE(again, nullptr) << "no second overlay";
         Sleep(50);
         clickAt(250, 200);
       },
       target.get()},
      {"taskbar taken when the desktop may be picked", true, [](HWND) { clickAt(500, 720); },
       taskbar.get()},
      {"Escape", false, [](HWND) { pressKey(VK_ESCAPE); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startPanel([&](HostingPanelZELT& p) { p.setShareDesktopOrScreen(c.desktopMayBePicked); });
    // Raises the target above other windows so that the click finds it; the flags make the zero
    // position and size ignored.
    SetWindowPos(target.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    host_.posted.clear();
    host_.sharedApps.clear();
    // Started before the selection is requested, so that it is already looking when the overlay
    // comes up.
    std::thread driver([&] {
      HWND overlay = nullptr;
      for (int i = 0; i < 300 && !(overlay = findProcessWindow(kOverlayClassName)); ++i) Sleep(10);
      if (!overlay) return;
      Sleep(50);
      c.input(overlay);
    });
    panel_->shareApp(IDM_SHARE_APP);  // runs on the menu thread
    driver.join();
    if (c.expected) {
      ASSERT_TRUE(waitUntil([&] { return !host_.postedOf(HCM_APP_SELECTION).empty(); }));
    }
    pumpFor(200);
    auto results = host_.postedOf(HCM_APP_SELECTION);
    // Unlike the list dialog, which answers Escape with a null window, pointing posts nothing when
    // it is cancelled.
    if (!c.expected) {
      EXPECT_TRUE(results.empty());
    } else {
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(reinterpret_cast<HWND>(results[0].first), c.expected);
      EXPECT_EQ(host_.sharedApps, std::vector<void*>{c.expected});
    }
    EXPECT_EQ(findProcessWindow(kOverlayClassName), nullptr);
    stopPanel();
  }
}

}  // namespace
