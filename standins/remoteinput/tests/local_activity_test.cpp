// Real hooks, real X input (xdotool) and real injected events under Wine: what the library
// posts to the engine's window.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "hcm_messages.h"
#include "library_fixture.h"
#include "test_host_window.h"

namespace remoteinput::testing {
namespace {

constexpr DWORD kInputWaitMs = 3000;
// Longer than Wine takes to put an injected pointer move back (about 100 ms).
constexpr DWORD kSettleMs = 400;

unsigned char gSyncMessage;

// Returns once the input thread has worked through every request passed before.
void syncWithInputThread() {
  size_t before = DeliveryLog::instance().deliveries().size();
  ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 1, reinterpret_cast<LPARAM>(&gSyncMessage)));
  for (int i = 0; i < 400 && DeliveryLog::instance().deliveries().size() == before; ++i) Sleep(5);
  ASSERT_GT(DeliveryLog::instance().deliveries().size(), before);
}

void viewerTakesControl() {
  ASSERT_TRUE(passMessage(RIL_START_INJECTING, 0, 0));
  setControlState(FALSE);
  syncWithInputThread();
}

auto isMouseAt(WPARAM take, int x, int y) {
  return [=](const PostedMessage& m) {
    return m.message == HCM_LOCAL_MOUSE && m.first == take && packedX(m.second) == x &&
           packedY(m.second) == y;
  };
}

size_t countOf(const std::vector<PostedMessage>& messages, UINT message) {
  return std::count_if(messages.begin(), messages.end(),
                       [&](const PostedMessage& m) { return m.message == message; });
}

class LocalActivity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host_.window(), nullptr);
    ASSERT_TRUE(passMessage(RIL_START_LISTENING, 0, 0));
    syncWithInputThread();
    host_.bringToFront();
  }

  TestHostWindow host_;
  RunningLibrary library_{host_.window()};
};

TEST_F(LocalActivity, UserInputFromOutsideIsReportedWithThePosition) {
  // The local user in control: a move is reported with its position (the engine holds pointer
  // shapes back after it), and so is a click (button down and up); a key press only as a key,
  // which takes no control back.
  ASSERT_TRUE(startXdotool("mousemove 190 140 mousemove 200 150"));
  ASSERT_TRUE(host_.waitFor(isMouseAt(0, 200, 150), kInputWaitMs));
  ASSERT_TRUE(startXdotool("key a click 1"));
  ASSERT_TRUE(host_.waitFor(isMouseAt(0, 200, 150), kInputWaitMs, 3));
  ASSERT_TRUE(host_.waitFor(
      [](const PostedMessage& m) { return m.message == HCM_LOCAL_KEY && m.first == 'A'; },
      kInputWaitMs));
  EXPECT_EQ(countOf(host_.messages(), HCM_LOCAL_KEY), 1u) << "the press, not the release";
  EXPECT_EQ(countOf(host_.messages(), HCM_LOCAL_INPUT), 0u);

  // A viewer in control: the first key takes control back, once; a move and a click afterwards
  // are only mouse input.
  viewerTakesControl();
  host_.clear();
  ASSERT_TRUE(startXdotool("key b key c mousemove 220 170 click 1"));
  ASSERT_TRUE(host_.waitFor(isMouseAt(0, 220, 170), kInputWaitMs, 3));
  EXPECT_EQ(countOf(host_.messages(), HCM_LOCAL_INPUT), 1u);
  EXPECT_EQ(host_.messages().front().message, HCM_LOCAL_INPUT);

  // Control went back to the viewer: a plain move now takes it, with the position.
  setControlState(TRUE);
  setControlState(FALSE);
  host_.clear();
  ASSERT_TRUE(startXdotool("mousemove 400 300"));
  ASSERT_TRUE(host_.waitFor(isMouseAt(1, 400, 300), kInputWaitMs));
  for (const PostedMessage& m : host_.messages()) {
    EXPECT_TRUE(isMouseAt(1, 400, 300)(m))
        << std::hex << m.message << " " << m.first << " " << std::dec << packedX(m.second) << ","
        << packedY(m.second);
  }

  // Not listening: nothing at all.
  ASSERT_TRUE(passMessage(RIL_STOP_LISTENING, 0, 0));
  syncWithInputThread();
  setControlState(TRUE);
  host_.clear();
  ASSERT_TRUE(startXdotool("mousemove 250 250 click 1 key d"));
  Sleep(kSettleMs);
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(LocalActivity, EnginesOwnInjectedEventsAreNotTheLocalUsers) {
  viewerTakesControl();
  host_.clear();
  // As the engine injects a viewer's input: tagged absolute mouse events, announced keys.
  auto injectMouse = [](DWORD flags, int x, int y, ULONG_PTR tag) {
    mouse_event(flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE,
                static_cast<DWORD>(x * 65536 / GetSystemMetrics(SM_CXSCREEN)),
                static_cast<DWORD>(y * 65536 / GetSystemMetrics(SM_CYSCREEN)), 0, tag);
  };
  injectMouse(0, 300, 200, RIL_INJECTED_MOUSE_TAG);
  injectMouse(MOUSEEVENTF_LEFTDOWN, 320, 220, RIL_INJECTED_MOUSE_TAG);
  injectMouse(MOUSEEVENTF_LEFTUP, 320, 220, RIL_INJECTED_MOUSE_TAG);
  for (DWORD up : {0ul, static_cast<unsigned long>(KEYEVENTF_KEYUP)}) {
    incrementKeyCount(0x10);
    keybd_event(VK_SHIFT, static_cast<BYTE>(MapVirtualKeyA(VK_SHIFT, 0)), up, 0);
    incrementKeyCount(0x4B);
    keybd_event('K', static_cast<BYTE>(MapVirtualKeyA('K', 0)), up, 0);
  }
  // Injected by some other program: neither the viewer's nor the local user's.
  injectMouse(0, 330, 230, 0);
  keybd_event('Z', 0, 0, 0);
  keybd_event('Z', 0, KEYEVENTF_KEYUP, 0);
  Sleep(kSettleMs);

  std::vector<PostedMessage> messages = host_.messages();
  EXPECT_EQ(countOf(messages, HCM_REMOTE_INPUT), 1u);
  EXPECT_EQ(countOf(messages, HCM_LOCAL_INPUT), 0u);
  EXPECT_EQ(countOf(messages, HCM_LOCAL_MOUSE), 0u);
  EXPECT_EQ(countOf(messages, HCM_LOCAL_KEY), 0u);

  // Then the local user moves the mouse: that takes control back.
  ASSERT_TRUE(startXdotool("mousemove 600 500"));
  ASSERT_TRUE(host_.waitFor(isMouseAt(1, 600, 500), kInputWaitMs));
}

TEST_F(LocalActivity, ReportedWhileTheEngineHoldsTheInputThread) {
  // The engine's callback may wait a while (for its lock, say); the local user's input neither
  // waits for it nor goes unreported.
  static const unsigned char kSlowMessage = 0;
  DeliveryLog::instance().blockNext();
  ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 1, reinterpret_cast<LPARAM>(&kSlowMessage)));
  DeliveryLog::instance().waitUntilBlocked();
  ASSERT_TRUE(startXdotool("mousemove 150 120 click 1"));
  EXPECT_TRUE(host_.waitFor(isMouseAt(0, 150, 120), kInputWaitMs));
  DeliveryLog::instance().release();
}

// The engine injects from inside the packet callback, on the thread that owns the hooks: the
// hooks must still see those events (no deadlock, no event taken for the local user's).
const unsigned char kInjectMove = 1;
void CALLBACK injectingCallback(const unsigned char* message) {
  if (message == &kInjectMove) {
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 500 * 65536 / 1024, 384 * 65536 / 768, 0,
                RIL_INJECTED_MOUSE_TAG);
    incrementKeyCount('M');
    keybd_event('M', 0, 0, 0);
    incrementKeyCount('M');
    keybd_event('M', 0, KEYEVENTF_KEYUP, 0);
  }
  DeliveryLog::callback(message);
}

TEST_F(LocalActivity, InjectionFromTheInputThreadIsTheEnginesOwn) {
  setParameters(host_.window(), injectingCallback, TRUE, 6);
  viewerTakesControl();
  host_.clear();
  ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 1, reinterpret_cast<LPARAM>(&kInjectMove)));
  ASSERT_TRUE(host_.waitFor([](const PostedMessage& m) { return m.message == HCM_REMOTE_INPUT; },
                            kInputWaitMs));
  Sleep(kSettleMs);
  std::vector<PostedMessage> messages = host_.messages();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(countOf(messages, HCM_REMOTE_INPUT), 1u);
}

// Injects one key per message, as the engine does with a viewer's key, and notes how many key
// messages the foreground window had taken by then.
constexpr int kPacedKeys = 6;
std::atomic<TestHostWindow*> gPacedWindow{nullptr};
std::array<std::atomic<int>, kPacedKeys> gTakenAtInjection;
std::atomic<int> gInjected{0};
void CALLBACK injectKeyCallback(const unsigned char* message) {
  TestHostWindow* window = gPacedWindow.load();
  if (message != &gSyncMessage && window != nullptr && gInjected < kPacedKeys) {
    const int n = gInjected;
    gTakenAtInjection[size_t(n)] = window->keysTaken();
    incrementKeyCount('P');
    keybd_event('P', 0, n % 2 ? KEYEVENTF_KEYUP : 0, 0);
    ++gInjected;
  }
  DeliveryLog::callback(message);
}

TEST_F(LocalActivity, InjectionKeepsPaceWithASlowForegroundWindow) {
  // The window takes 50 ms a key; six messages arrive at once. Without pacing all six keys are
  // injected at once and pile up in its queue; with it each waits for the window.
  host_.setKeyDelay(50);
  // The pacing waits for the foreground window's thread: the window must be the one in front
  // (a failure seen once in a long i686 session injected every key without waiting).
  host_.bringToFront();
  for (int i = 0; i < 100 && GetForegroundWindow() != host_.window(); ++i) Sleep(10);
  ASSERT_EQ(GetForegroundWindow(), host_.window());
  gInjected = 0;
  gPacedWindow = &host_;
  setParameters(host_.window(), injectKeyCallback, TRUE, 0);
  viewerTakesControl();
  static const unsigned char kKeys[kPacedKeys] = {};
  const int taken = host_.keysTaken();
  for (const unsigned char& key : kKeys) {
    ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 1, reinterpret_cast<LPARAM>(&key)));
  }
  for (int i = 0; i < 400 && gInjected < kPacedKeys; ++i) Sleep(5);
  gPacedWindow = nullptr;
  ASSERT_EQ(gInjected, kPacedKeys);
  for (int i = 1; i < kPacedKeys; ++i) {
    EXPECT_GE(gTakenAtInjection[size_t(i)] - taken, i - 1) << "key " << i;
  }
}

std::vector<DWORD> threadsOfThisProcess() {
  std::vector<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return threads;
}

std::atomic<int> gStrayTimerCalls{0};
void CALLBACK strayTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  ++gStrayTimerCalls;
}

TEST_F(LocalActivity, TheHooksThreadRunsNothingButTheHooks) {
  // The hooks' thread is the one that starting to listen adds.
  ASSERT_TRUE(passMessage(RIL_STOP_LISTENING, 0, 0));
  syncWithInputThread();
  const std::vector<DWORD> before = threadsOfThisProcess();
  ASSERT_TRUE(passMessage(RIL_START_LISTENING, 0, 0));
  syncWithInputThread();
  std::vector<DWORD> added;
  for (DWORD id : threadsOfThisProcess()) {
    if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
  }
  ASSERT_EQ(added.size(), 1u);
  // Messages anyone may post to it: a timer message naming a procedure, and others. None runs
  // anything there, and none ends the hooks.
  ASSERT_TRUE(PostThreadMessageW(added[0], WM_TIMER, 1, reinterpret_cast<LPARAM>(strayTimerProc)));
  ASSERT_TRUE(PostThreadMessageW(added[0], WM_APP + 9, 0, 0));
  ASSERT_TRUE(startXdotool("mousemove 260 210"));
  ASSERT_TRUE(host_.waitFor(isMouseAt(0, 260, 210), kInputWaitMs));
  EXPECT_EQ(gStrayTimerCalls, 0);
}

TEST_F(LocalActivity, InjectedPointerStaysWhereItWasPut) {
  // The fix for Wine: without it the pointer is back at the X pointer about 100 ms later.
  ASSERT_TRUE(startXdotool("mousemove 100 100"));
  Sleep(kSettleMs);
  viewerTakesControl();
  host_.clear();
  // 65536 / 768 is not whole: rows that are multiples of 3 come through absolute coordinates
  // exactly, others a row higher.
  const POINT targets[] = {{300, 192}, {700, 501}, {0, 9}};
  for (POINT target : targets) {
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE,
                static_cast<DWORD>(target.x * 65536 / GetSystemMetrics(SM_CXSCREEN)),
                static_cast<DWORD>(target.y * 65536 / GetSystemMetrics(SM_CYSCREEN)), 0,
                RIL_INJECTED_MOUSE_TAG);
    Sleep(kSettleMs);
    POINT now{};
    ASSERT_TRUE(GetCursorPos(&now));
    EXPECT_EQ(now.x, target.x);
    EXPECT_EQ(now.y, target.y);
  }
  // The warps' echoes from the X server were not taken for the local user.
  EXPECT_EQ(countOf(host_.messages(), HCM_LOCAL_MOUSE), 0u);
}

}  // namespace
}  // namespace remoteinput::testing
