// The statistics window's bars and the shared-window notice, checked on the screen.
#include <gtest/gtest.h>

#include "menu_thread.h"
#include "panel_drawing.h"
#include "panel_fixture.h"
#include "screen_shot.h"

namespace {

using WindowsTest = PanelTest;

// Holds the given thread when it takes a message of the given number, until this goes out of
// scope: what it does with the message happens after whatever the test does meanwhile.
class HeldMenuThread {
 public:
  // The message number and both events are set up before the hook goes in, because the hooked
  // thread may run hold as soon as it is installed.
  HeldMenuThread(DWORD thread, UINT message) {
    message_ = message;
    ResetEvent(held());
    ResetEvent(released());
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, hold, nullptr, thread);
    EXPECT_NE(hook_, nullptr);
  }
  // Releases the thread first, so that it goes on at once instead of waiting out the limit in
  // hold.
  ~HeldMenuThread() {
    SetEvent(released());
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  // False when the thread took no such message within 3 seconds.
  bool waitUntilHeld() { return WaitForSingleObject(held(), 3000) == WAIT_OBJECT_0; }

 private:
  // Both events are manual-reset: once set they stay so until the next constructor resets them.
  // After the release, further messages of this number therefore pass without a stop.
  static HANDLE held() {
    static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
  }
  static HANDLE released() {
    static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
  }
  // Runs on the hooked thread just before GetMessage or PeekMessage hands it the message. Peeks
  // that leave the message in the queue are let through, so the thread stops only when it really
  // takes it.
  static LRESULT CALLBACK hold(int code, WPARAM removed, LPARAM message) {
    if (code == HC_ACTION && removed == PM_REMOVE &&
        reinterpret_cast<MSG*>(message)->message == message_) {
      SetEvent(held());
      // The limit keeps the menu thread from hanging for good if the release never comes.
      WaitForSingleObject(released(), 5000);
    }
    return CallNextHookEx(nullptr, code, removed, message);
  }
  // Static because a hook procedure gets no pointer of the caller's; hence only one holder may
  // exist at a time.
  static inline UINT message_ = 0;
  HHOOK hook_ = nullptr;
};

// Figures are kept within 0 to 20000: 50000 is stored as 20000 and -5 as 0, while 19999 stays as
// it is. The bars are then checked by the colour of pixels on the screen.
TEST_F(WindowsTest, LatencyFiguresAreLimitedAndDrawnAsBars) {
  startPanel();
  struct Case {
    int in[3];
    int stored[3];
  };
  for (Case c :
       {Case{{50000, 0, 20000}, {20000, 0, 20000}}, Case{{-5, 10000, 19999}, {0, 10000, 19999}}}) {
    panel_->displayLatency(c.in[0], c.in[1], c.in[2]);
    EXPECT_EQ(std::vector<int>(panel_->latencies(), panel_->latencies() + 3),
              std::vector<int>(c.stored, c.stored + 3));
  }
  // Gives a full, an empty and a full bar, the pattern the rows are checked against below.
  panel_->displayLatency(50000, 0, 20000);
  panel_->toggleStatsWindow();
  HWND stats = panel_->statsWindow();
  ASSERT_NE(stats, nullptr);
  // Topmost, so that no other window covers the pixels about to be read.
  SetWindowPos(stats, HWND_TOPMOST, 200, 200, 0, 0, SWP_NOSIZE);
  pumpFor(100);
  ScreenPixels screen = grabScreen();
  saveScreenshot("statistics");
  RECT client{};
  GetClientRect(stats, &client);
  POINT origin{0, 0};
  ClientToScreen(stats, &origin);
  COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // With equal colours a full bar could not be told from an empty one, and the pixel checks would
  // mean nothing.
  ASSERT_NE(caption, face);
  const bool full[3] = {true, false, true};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    LatencyBar bar = latencyBar(client.right, client.bottom, row, row == 1 ? 0 : 20000);
    int y = origin.y + bar.y + kLatencyBarHeight / 2;
    // Points near both ends and in the middle show that the colour runs along the bar, not just at
    // one spot.
    for (int x : {bar.startX + 2, (bar.startX + bar.endX) / 2, bar.endX - 3}) {
      EXPECT_EQ(screen.at(origin.x + x, y), full[row] ? caption : face) << x;
    }
  }
  // Closing it as the user does forgets it; the menu entry then shows unchecked again.
  PostMessageA(stats, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return panel_->statsWindow() == nullptr; }));
  EXPECT_FALSE(IsWindow(stats));
  panel_->toggleStatsWindow();
  ASSERT_NE(panel_->statsWindow(), nullptr);
  panel_->notifyHostingStopped();  // closes it too
  EXPECT_EQ(panel_->statsWindow(), nullptr);
}

TEST(NoticeTextTest, ShortenedToTheRoomWithTheContinuationMark) {
  // Stands in for measuring with a font: every character is 10 wide, so a room of 100 holds ten,
  // seven of the title and the three of the mark in "Untitle...".
  auto tenPerCharacter = [](const char*, int length) { return 10 * length; };
  struct Case {
    const char* text;
    int room;
    const char* shown;
  };
  const Case cases[] = {
      {"Notepad", 70, "Notepad"},  // fits exactly
      {"Notepad", 69, "Not..."},   // 4 characters + mark = 70 > 69: 3 + mark
      {"Notepad", 71, "Notepad"},
      {"Untitled - Notepad", 100, "Untitle..."},
      {"Ab", 5, "Ab"},      // two characters are never shortened
      {"Abc", 5, "Ab..."},  // not even one character fits: two are kept
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortenToFit(c.text, c.room, "...", tenPerCharacter), c.shown);
  }
}

TEST_F(WindowsTest, NoticeNamesTheSharedWindowBoundedAndShortened) {
  startPanel();
  // The size check below holds only for a title of at least kNoticeTitleMax characters.
  std::string longTitle(600, 'W');
  // Replaces nine characters with nine, so the length stays 600; the "&" must come through
  // unchanged.
  longTitle.replace(0, 9, "Long&Name");
  TestWindow shared(longTitle.c_str(), 50, 50, 300, 200);
  panel_->notifyAppShared(shared.get());
  HWND notice = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (notice = panel::menuThread().openNotice.load()) != nullptr; }));
  pumpFor(100);
  std::string text = panel_->noticeText();
  // Takes the notice's own wording from its text, so that the test need not know it. If the title
  // were missing, the prefix would be the whole text and the size check would fail.
  std::string prefix(text.substr(0, text.find("Long")));
  EXPECT_FALSE(prefix.empty());
  EXPECT_EQ(text.size(), prefix.size() + HostingPanelZELT::kNoticeTitleMax);
  EXPECT_EQ(text.substr(prefix.size(), 9), "Long&Name");
  RECT box{};
  GetWindowRect(notice, &box);
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  EXPECT_NEAR((box.left + box.right) / 2, desktop.right / 2, 2);
  saveScreenshot("shared_notice");

  // A second share while it is open names the new window in the same notice.
  TestWindow small("Calc", 60, 60, 200, 100);
  panel_->notifyAppShared(small.get());
  ASSERT_TRUE(waitUntil([&] { return std::string(panel_->noticeText()) == prefix + "Calc"; }));
  EXPECT_EQ(panel::menuThread().openNotice.load(), notice);

  // A window that closes before the menu thread gets to its notice is still named.
  {
    // The hook must be in place before the request is made. The menu thread then stops with the
    // request in hand, the window is destroyed, and leaving the block lets the thread go on. The
    // name can appear only if it was read before the window went.
    HeldMenuThread held(menuThreadId(), HPM_APP_SHARED);
    auto brief = std::make_unique<TestWindow>("Closed at once", 70, 70, 200, 100);
    panel_->notifyAppShared(brief->get());
    ASSERT_TRUE(held.waitUntilHeld());
    brief.reset();
  }
  EXPECT_TRUE(waitUntil([&] {
    return std::string(panel_->noticeText()) == prefix + "Closed at once";
  })) << panel_->noticeText();
  // A notice request the host did not make names nothing.
  PostMessageA(menuWindow(), HPM_APP_SHARED, reinterpret_cast<WPARAM>(panel_.get()),
               reinterpret_cast<LPARAM>(small.get()));
  pumpFor(100);
  // The small window still exists and has a title, so the unchanged text shows that the request
  // was ignored, not that there was no name to show.
  EXPECT_EQ(std::string(panel_->noticeText()), prefix + "Closed at once");

  // Brought to the front so that the Enter key reaches the notice and closes it.
  SetForegroundWindow(notice);
  pumpFor(30);
  pressKey(VK_RETURN);
  ASSERT_TRUE(waitUntil([] { return panel::menuThread().openNotice.load() == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(notice); }));
}

}  // namespace

namespace {

// What the panel asks of the host for each result and command.
TEST_F(WindowsTest, ResultsAndCommandsBecomeHostCalls) {
  startPanel();
  TestWindow window("Chosen", 40, 40, 200, 100);
  char expected[160];
  struct Case {
    const char* name;
    // What the host answers when asked whether an area is shared; when true, a request to stop
    // sharing a window ends the area instead.
    bool ssaDefined;
    std::function<void()> act;
    std::string call;  // "" for no call
  };
  snprintf(expected, sizeof(expected), "shareApp %p 1", static_cast<void*>(window.get()));
  // Copied out because the buffer is used again for the next text.
  std::string share = expected;
  snprintf(expected, sizeof(expected), "unshareApp %p", static_cast<void*>(window.get()));
  std::string unshare = expected;
  const Case cases[] = {
      {"share the chosen window", false,
       [&] { panel_->appSelectionComplete(window.get(), HostingAppShare); }, share},
      {"nothing chosen", false, [&] { panel_->appSelectionComplete(nullptr, HostingAppShare); },
       ""},
      {"stop sharing a window", false,
       [&] { panel_->appSelectionComplete(window.get(), HostingAppUnshare); }, unshare},
      {"stop sharing while an area is shared", true,
       [&] { panel_->appSelectionComplete(window.get(), HostingAppUnshare); }, "unshareSSA"},
      {"unknown event", false,
       [&] { panel_->appSelectionComplete(window.get(), static_cast<HostingAppEventEnum>(7)); },
       ""},
      {"screen area chosen", false, [&] { panel_->ssaSelectionComplete(1, 2, 30, 40); },
       std::string("shareSSA 1 2 30 40 ") + panel_->ssaTitle()},
      {"whole desktop", false, [&] { panel_->shareDesktop(); },
       std::string("shareSSA -32000 -32000 32000 32000 ") + panel_->desktopTitle()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    host_.ssaDefined = c.ssaDefined;
    c.act();
    std::vector<std::string> calls;
    for (const std::string& call : host_.calls) {
      // Fetching the window lists is left out, as only the requests to share or stop sharing
      // matter here; rfind from position 0 tests for a prefix.
      if (call.rfind("retrieve", 0) != 0) calls.push_back(call);
    }
    // Checks the number of calls too: one where a call is named, none where the text is empty.
    EXPECT_EQ(calls,
              c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
  // Windows without a title must get a readable name, the same one the application list uses.
  EXPECT_STRNE(panel_->getTitlelessWindowName(), "<NULL>");
  EXPECT_STREQ(panel_->getTitlelessWindowName(), panel_->appList()->untitledName());
}

}  // namespace
