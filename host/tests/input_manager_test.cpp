// The input manager with the engine linked in and the real input library: control requests,
// the rules that keep a viewer's input inside what is shared, the modifier keys around a key,
// and malformed packets. Injected events are recorded in place of the platform here; the
// end-to-end test types into a real window.
#include <gtest/gtest.h>

#include "input/key_modifiers.h"
#include "input_test_support.h"
#include "screen/hosted_region_scanner.h"
#include "screen/hosting_output_manager.h"
#include "vgp/viewer_messages.h"

namespace inputtest {
namespace {

using Packet = HostDriver::Packet;

// The points (200, 200) and (150, 150) used below lie inside, (600, 500) outside.
constexpr RECT kShared = {100, 100, 400, 300};
// Bits of the mouse event's flag byte. A button bit together with kDown is a press, and the button
// bit alone is its release.
constexpr uint8_t kLeft = 0x10, kRight = 0x20, kMiddle = 0x40, kDown = 0x80, kMove = 0x08;

// The pixel the platform makes of an absolute coordinate.
int pixelOf(DWORD absolute, int screenSize) {
  // The division truncates, so a sender that also truncates can land one pixel short. On a screen
  // 1920 wide, pixel 64 needs 2185: 2185 * 1920 / 65536 gives 64, while 2184 gives 63. The product
  // fits in 32 bits for absolute values up to 65535 and screens up to 65536 pixels.
  return static_cast<int>(absolute * static_cast<unsigned>(screenSize) / 65536u);
}

// An injected key event cut down to key and direction, so that whole sequences can be compared
// with ==.
struct Stroke {
  uint8_t key;
  bool up;
  bool operator==(const Stroke& o) const { return key == o.key && up == o.up; }
};

// Keeps the order of injection and leaves mouse events out.
std::vector<Stroke> keyStrokes() {
  std::vector<Stroke> strokes;
  for (const InjectedInput& e : recorded()) {
    if (!e.mouse) strokes.push_back({e.virtualKey, (e.flags & KEYEVENTF_KEYUP) != 0});
  }
  return strokes;
}

// Text for failure messages: shift down, A down, shift up reads "16d 65d 16u ".
std::string describe(const std::vector<Stroke>& strokes) {
  std::string text;
  for (const Stroke& s : strokes) text += std::to_string(s.key) + (s.up ? "u " : "d ");
  return text;
}

class InputManagerTest : public EngineFixture {
 protected:
  // Shares a window, permits remote control and lets the viewer take control.
  void takeControl() {
    shareWindow(kShared);
    permitRemoteControl(true);
    put(vgpRemoteControlRequest(kVgpTakeControl));
    ASSERT_TRUE(waitUntil(2000, [&] { return !isLocalControl(); }));
    clearRecorded();
  }
};

TEST_F(InputManagerTest, TakingControlNeedsThePermission) {
  shareWindow(kShared);
  put(vgpRemoteControlRequest(kVgpTakeControl));
  put(keyEvent('K', kPress));
  EXPECT_TRUE(isLocalControl());
  EXPECT_TRUE(recorded().empty());

  permitRemoteControl(true);
  put(vgpRemoteControlRequest(kVgpTakeControl));
  EXPECT_FALSE(isLocalControl());
  put(keyEvent('K', kPress));
  EXPECT_EQ(keyStrokes(), (std::vector<Stroke>{{'K', false}}));

  // Refusing again ends the viewer's control at once: nothing more is injected.
  permitRemoteControl(false);
  EXPECT_TRUE(isLocalControl());
  put(keyEvent('L', kPress));
  EXPECT_EQ(keyStrokes().size(), 1u);

  // The viewers heard of each change of the permission: permitted (0), then refused (1).
  std::vector<Packet> status = received(VGP_REMOTE_CONTROL_STATUS);
  ASSERT_GE(status.size(), 2u);
  EXPECT_EQ(status[status.size() - 2][1], 0);
  EXPECT_EQ(status.back()[1], 1);
}

TEST_F(InputManagerTest, ViewerGivesControlBack) {
  takeControl();
  put(vgpRemoteControlRequest(kVgpGiveBackControl));
  EXPECT_TRUE(isLocalControl());
  put(mouseEvent(kMove, 150, 150));
  EXPECT_TRUE(recorded().empty());
}

// After an injected key press or button the engine's next scans compare where the input went
// (the caret's band, after a click the window under it); moves alone do not count.
TEST_F(InputManagerTest, InjectedKeysAndButtonsTellTheScanWhereInputWent) {
  takeControl();
  auto noted = [](bool click) {
    CoordinatorLock lock;
    HostedRegionScanner& scanner = coordinatorParts().outputManager()->scanner();
    return click ? scanner.isClickNoted(GetTickCount()) : scanner.isInputNoted(GetTickCount());
  };
  put(mouseEvent(kMove, 150, 150));
  put(keyEvent('K', kPress));
  EXPECT_TRUE(waitUntil(2000, [&] { return noted(false); }));
  EXPECT_FALSE(noted(true));
  put(mouseEvent(kLeft | kDown, 200, 200));
  put(mouseEvent(kLeft, 200, 200));
  EXPECT_TRUE(waitUntil(2000, [&] { return noted(true); }));
}

// A press must fall inside the shared area, while a release may fall outside it if its press came
// before, even a dropped press. This way a button cannot stay down because the pointer left the
// area.
TEST_F(InputManagerTest, ButtonsOutsideTheSharedAreaFollowTheReleaseRule) {
  takeControl();
  const int inX = 200, inY = 200, outX = 600, outY = 500;
  struct Case {
    const char* what;
    std::vector<Packet> events;
    std::vector<DWORD> injectedFlags;  // button flags of what was injected, in order
  } cases[] = {
      {"press outside dropped, its release injected",
       {mouseEvent(kLeft | kDown, outX, outY), mouseEvent(kLeft, outX, outY)},
       {MOUSEEVENTF_LEFTUP}},
      {"release outside of a button not held is dropped", {mouseEvent(kRight, outX, outY)}, {}},
      {"press inside, release outside: both",
       {mouseEvent(kMiddle | kDown, inX, inY), mouseEvent(kMiddle, outX, outY)},
       {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}},
      {"right press and release inside",
       {mouseEvent(kRight | kDown, inX, inY), mouseEvent(kRight, inX, inY)},
       {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}},
      {"moves are not checked", {mouseEvent(kMove, outX, outY)}, {0}},
      {"no button bit: ignored", {mouseEvent(0x01, inX, inY)}, {}},
  };
  // Control is taken once for all cases and button state carries over, so each case that presses a
  // button also releases it.
  for (const Case& c : cases) {
    clearRecorded();
    for (const Packet& p : c.events) put(p);
    std::vector<DWORD> flags;
    for (const InjectedInput& e : recorded()) {
      ASSERT_TRUE(e.mouse) << c.what;
      EXPECT_EQ(e.extraInfo, HostingInputManager::kInjectedMouseTag) << c.what;
      // Every injected mouse event, clicks included, carries its own absolute position. These two
      // flags are stripped below, leaving just the button flags; a plain move leaves 0.
      EXPECT_EQ(e.flags & (MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE),
                DWORD(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE))
          << c.what;
      flags.push_back(e.flags & ~DWORD(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE));
    }
    EXPECT_EQ(flags, c.injectedFlags) << c.what;
  }
  // Absolute coordinates that come back as the very pixel the viewer meant, edges included.
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // Both corners of the screen and points between them, where rounding the wrong way would show as
  // a neighbouring pixel.
  const POINT points[] = {{0, 0}, {300, 200}, {64, 502}, {width - 1, height - 1}};
  for (const POINT& p : points) {
    clearRecorded();
    put(mouseEvent(kMove, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)));
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(pixelOf(recorded()[0].x, width), p.x);
    EXPECT_EQ(pixelOf(recorded()[0].y, height), p.y);
    // 65535 is the top of the platform's absolute range, which the last pixel must not exceed.
    EXPECT_LE(recorded()[0].x, 65535u);
  }
}

TEST_F(InputManagerTest, KeysNeedASharedForegroundWindow) {
  takeControl();
  WindowOptions options;
  options.title = "not shared";
  options.style = WS_POPUP | WS_VISIBLE;
  // Lies wholly outside kShared, so it does not cover the shared window.
  options.rect = {500, 400, 700, 500};
  HWND other = windowThread_.create(options);
  // Appended at the end, so windows_.front() is still the window that takeControl shared.
  windows_.push_back(other);
  SetForegroundWindow(other);
  ASSERT_TRUE(waitUntil(1000, [&] { return GetForegroundWindow() == other; }));
  // The viewer still has control here; the foreground window is the sole reason for the key to be
  // dropped.
  put(keyEvent('Q', kPress));
  EXPECT_TRUE(recorded().empty());

  SetForegroundWindow(windows_.front());
  ASSERT_TRUE(waitUntil(1000, [&] { return GetForegroundWindow() == windows_.front(); }));
  put(keyEvent('Q', kPress));
  EXPECT_EQ(keyStrokes(), (std::vector<Stroke>{{'Q', false}}));
}

TEST_F(InputManagerTest, ModifiersAroundKeysAndTheSystemKeys) {
  takeControl();
  // The host's caps lock is off here (its on-state is covered by the modifier table below).
  ASSERT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  // Keys 16 and 17 are shift and control. A character event brings its own modifiers and a virtual
  // key does not. With remote control held, the character b gives 17 down from the viewer, 17 up
  // to clear it, B down, 17 down to restore it, then 17 up when the viewer lets go.
  struct Case {
    const char* what;
    std::vector<Packet> events;
    std::vector<Stroke> strokes;
  } cases[] = {
      {"character A: shift around it",
       {characterEvent('A', kPress)},
       {{16, false}, {'A', false}, {16, true}}},
      {"character a: just the key", {characterEvent('a', kRelease)}, {{'A', true}}},
      {"repeat word", {keyEvent('B', 0x4000)}, {{'B', false}}},
      {"other words are not injected", {keyEvent('B', 0x8000), keyEvent('B', 0xC001)}, {}},
      {"remote shift held: a virtual key keeps it",
       {keyEvent(16, kPress), keyEvent('C', kPress), keyEvent(16, kRelease)},
       {{16, false}, {'C', false}, {16, true}}},
      {"remote control held, then character b: control released around it",
       {keyEvent(17, kPress), characterEvent('b', kPress), keyEvent(17, kRelease)},
       {{17, false}, {17, true}, {'B', false}, {17, false}, {17, true}}},
      {"the two system keys are counted, never injected",
       {keyEvent(0x5B, kPress), keyEvent(0x5C, kPress), keyEvent(0x5B, kRelease)},
       {}},
  };
  // Held modifiers carry over from case to case, so the cases that press shift or control also
  // release them.
  for (const Case& c : cases) {
    clearRecorded();
    for (const Packet& p : c.events) put(p);
    EXPECT_EQ(keyStrokes(), c.strokes) << c.what << ": " << describe(keyStrokes());
  }
  // Extended keys carry the flag and their scan code.
  clearRecorded();
  put(keyEvent(VK_DELETE, kPress));
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_TRUE(recorded()[0].flags & KEYEVENTF_EXTENDEDKEY);
  // Mapping type 0 turns a virtual key into its scan code.
  EXPECT_EQ(recorded()[0].scanCode, MapVirtualKeyA(VK_DELETE, 0));
}

TEST_F(InputManagerTest, MalformedPacketsAreRefusedAndReleased) {
  takeControl();
  const int tracesBefore = HB_TraceCount();
  // Each packet ends before the fields its kind needs; a key event, for example, takes 8 bytes and
  // the one here has 7. The viewer has control throughout, so a packet that got past the length
  // check could show up as recorded input.
  const Packet malformed[] = {
      {VGP_INPUT},
      {VGP_INPUT, 0, 0},
      {VGP_INPUT, 0, 0, VGP_INPUT_KEY},
      {VGP_INPUT, 0, 0, VGP_INPUT_KEY, 0, 0, 0},
      {VGP_INPUT, 0, 0, VGP_INPUT_CHARACTER, 0, 0, 0},
      {VGP_INPUT, 0, 0, VGP_INPUT_MOUSE, kLeft | kDown, 0, 0, 150, 0},
      {VGP_REMOTE_CONTROL_REQUEST},
  };
  for (const Packet& p : malformed) put(p);
  EXPECT_TRUE(recorded().empty());
  // At least one trace for each refused packet, seven in all; more are accepted because other code
  // may trace too.
  EXPECT_GE(HB_TraceCount() - tracesBefore, static_cast<int>(std::size(malformed)));
  // Longer than needed and unknown kinds are fine: read as far as needed, or ignored.
  put({VGP_INPUT, 0, 0, 7});
  Packet longer = keyEvent('Z', kPress);
  // The 0xEE filler would spoil the stroke if bytes beyond the key's own fields were used.
  longer.resize(40, 0xEE);
  put(longer);
  EXPECT_EQ(keyStrokes(), (std::vector<Stroke>{{'Z', false}}));
}

TEST_F(InputManagerTest, LocalControlChangesOnlyWithASendBuffer) {
  takeControl();
  // Held to the end, so no other thread that needs this lock can return or take buffers between
  // emptying the pool and the checks.
  CoordinatorLock lock;
  std::vector<uint8_t*> taken;
  while (uint8_t* area = pHC->fetchVGPSendBuffer(2, nullptr, true)) {
    taken.push_back(area);
    // Ends the loop should fetching never fail. The limit is far above the 50 free buffers that
    // the soak test takes as a full pool.
    if (taken.size() > 5000) break;
  }
  // With no buffer left for the message to the viewers, the change must not happen at all;
  // otherwise the engine and the viewers would disagree about who has control.
  coordinatorParts().inputManager()->hasLocalControl(true);
  EXPECT_FALSE(coordinatorParts().inputManager()->isLocalControl());
  // Size 0 hands the buffer back without sending a packet, which is what lets the second attempt
  // succeed.
  for (uint8_t* area : taken) pHC->sendVGP(&area, 0);
  coordinatorParts().inputManager()->hasLocalControl(true);
  EXPECT_TRUE(coordinatorParts().inputManager()->isLocalControl());
}

// Ending the engine while the input thread still has messages queued, or after it is gone:
// shutting down never hangs, and every message is released exactly once (TearDown counts them).
TEST_F(InputManagerTest, EndingReleasesQueuedMessagesOnce) {
  takeControl();
  // Even rounds press and odd rounds release, 100 of each. Stopping follows at once, while
  // messages may still be waiting.
  for (int i = 0; i < 200; ++i) driver_.put(keyEvent('M', i % 2 ? kRelease : kPress));
  const DWORD begin = GetTickCount();
  EXPECT_TRUE(driver_.stop());
  EXPECT_LT(GetTickCount() - begin, 5000u);
}

TEST_F(InputManagerTest, EndingAfterTheInputThreadIsGone) {
  takeControl();
  ASSERT_TRUE(hInputThread);
  // The thread gets no chance to clean up or empty its queue, so ending the library must cope
  // without its help. The 9 is merely its exit code.
  TerminateThread(hInputThread.get(), 9);
  // Termination is asynchronous; without this wait the thread might still take one of the keys
  // queued below.
  WaitForSingleObject(hInputThread.get(), 2000);
  // Queued for nobody: released when the library ends.
  for (int i = 0; i < 5; ++i) driver_.put(keyEvent('N', kPress));
  const DWORD begin = GetTickCount();
  EXPECT_TRUE(driver_.stop());
  EXPECT_LT(GetTickCount() - begin, 8000u);
  // Nothing was left to inject the five keys: they had to be released, not carried out late.
  EXPECT_TRUE(recorded().empty());
}

// The modifier rules on their own, with caps lock on as well.
TEST(KeyModifiersTest, ShiftCapsLockAndLetters) {
  using namespace input;
  // In the state values the first flag is shift held, the third alt held, the fourth caps lock on
  // and the fifth a mouse button held. For a letter, caps lock reverses the need for shift: A with
  // caps lock on wants none, so a held shift is released. For "!" caps lock plays no part, and
  // with control wanted a letter is treated the same way.
  struct Case {
    const char* what;
    unsigned wanted;
    ModifierState state;
    std::vector<Stroke> before;
    unsigned undo;
  } cases[] = {
      {"A with caps lock on: no shift",
       kWantShift | kWantLetter,
       {false, false, false, true, false},
       {},
       0},
      {"A, caps lock on, remote shift held: shift released",
       kWantShift | kWantLetter,
       {true, false, false, true, false},
       {{16, true}},
       kShiftReleased},
      {"a, caps lock on: shift pressed",
       kWantLetter,
       {false, false, false, true, false},
       {{16, false}},
       kShiftPressed},
      {"a, caps lock off, shift held: released",
       kWantLetter,
       {true, false, false, false, false},
       {{16, true}},
       kShiftReleased},
      {"!, shift not held: pressed",
       kWantShift,
       {false, false, false, true, false},
       {{16, false}},
       kShiftPressed},
      {"1 with shift held: released",
       0,
       {true, false, false, false, false},
       {{16, true}},
       kShiftReleased},
      {"control+A is no letter: shift kept as wanted",
       kWantShift | kWantControl | kWantLetter,
       {false, false, false, true, false},
       {{16, false}, {17, false}},
       kShiftPressed | kControlPressed},
      {"alt down, alt not wanted: released",
       0,
       {false, false, true, false, false},
       {{18, true}},
       kAltReleased},
      {"alt wanted", kWantAlt, {false, false, false, false, false}, {{18, false}}, kAltPressed},
      {"a mouse button held: nothing",
       kWantShift | kWantControl,
       {false, false, false, false, true},
       {},
       0},
  };
  for (const Case& c : cases) {
    ModifierStrokes out;
    // The result has one bit for each change made, which is all that removeModifiers needs to take
    // the changes back.
    unsigned undo = insertModifiers(c.wanted, c.state, &out);
    std::vector<Stroke> before;
    // Only the first count entries of the array are filled.
    for (int i = 0; i < out.count; ++i)
      before.push_back({out.strokes[i].virtualKey, out.strokes[i].up});
    EXPECT_EQ(before, c.before) << c.what;
    EXPECT_EQ(undo, c.undo) << c.what;
    // Undoing reverses each stroke.
    ModifierStrokes after;
    removeModifiers(undo, &after);
    ASSERT_EQ(after.count, out.count) << c.what;
    // The undo keeps the order of the original strokes: 16 down, 17 down is undone as 16 up, 17
    // up.
    for (int i = 0; i < out.count; ++i) {
      EXPECT_EQ(after.strokes[i].virtualKey, out.strokes[i].virtualKey) << c.what;
      EXPECT_NE(after.strokes[i].up, out.strokes[i].up) << c.what;
    }
  }
}

}  // namespace
}  // namespace inputtest
