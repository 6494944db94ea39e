// Which notification each hooked event gives, and how the engine's own injected events are told
// from the local user's.
#include "activity_policy.h"

#include <gtest/gtest.h>

namespace remoteinput {
namespace {

struct PolicyCase {
  const char* name;
  bool injecting;
  bool localControl;
  Notice key, mouse, own;
};

TEST(RemoteInputPolicy, FirstEventOfEachKindByControlState) {
  // The mouse: a move, a button or the wheel alike, each tells the engine of mouse input.
  const PolicyCase cases[] = {
      {"hosting, local user in control", false, true, Notice::kNone, Notice::kLocalMouse,
       Notice::kNone},
      // Injection requested but the engine still says local: nothing is taken back.
      {"injection starting", true, true, Notice::kNone, Notice::kLocalMouse, Notice::kNone},
      {"viewer in control", true, false, Notice::kLocalInput, Notice::kLocalMouseTakeControl,
       Notice::kRemoteInput},
      {"remote state without injection", false, false, Notice::kNone, Notice::kLocalMouse,
       Notice::kNone},
  };
  for (const PolicyCase& c : cases) {
    auto fresh = [&] {
      ActivityPolicy policy;
      policy.setInjecting(c.injecting);
      policy.observeControl(c.localControl, c.localControl ? 0 : 1);
      return policy;
    };
    ActivityPolicy a = fresh(), b = fresh(), e = fresh();
    EXPECT_EQ(a.onLocalKey(), c.key) << c.name;
    EXPECT_EQ(b.onLocalMouse(), c.mouse) << c.name;
    EXPECT_EQ(e.onOwnInjection(), c.own) << c.name;
  }
}

TEST(RemoteInputPolicy, EachSideReportedOnceUntilControlChangesHands) {
  ActivityPolicy policy;
  policy.setInjecting(true);
  policy.observeControl(false, 1);
  EXPECT_EQ(policy.onOwnInjection(), Notice::kRemoteInput);
  EXPECT_EQ(policy.onOwnInjection(), Notice::kNone);
  EXPECT_EQ(policy.onLocalMouse(), Notice::kLocalMouseTakeControl);
  EXPECT_EQ(policy.onLocalKey(), Notice::kNone);
  // Later mouse input still tells the engine of it, without taking control again.
  EXPECT_EQ(policy.onLocalMouse(), Notice::kLocalMouse);

  // Control went local and came back between two events: a new round.
  policy.observeControl(false, 3);
  EXPECT_EQ(policy.onLocalKey(), Notice::kLocalInput);
  EXPECT_EQ(policy.onOwnInjection(), Notice::kRemoteInput);
  // Injection stopped and started again: a new round as well.
  policy.setInjecting(false);
  policy.setInjecting(true);
  EXPECT_EQ(policy.onLocalKey(), Notice::kLocalInput);
}

TEST(RemoteInputPolicy, AnnouncedKeysAreTheEnginesOwn) {
  InjectedKeyLedger keys;
  keys.expect(0x41, 1000);
  keys.expect(0x141, 1000);  // a character's key-scan result: shift state in the high byte
  EXPECT_TRUE(keys.consume(0x41, 1010));
  EXPECT_TRUE(keys.consume(0x41, 1010));
  EXPECT_FALSE(keys.consume(0x41, 1010)) << "a third A was not announced";

  // The engine injects generic modifiers; the hook reports left or right.
  keys.expect(0x10, 1000);
  keys.expect(0x11, 1000);
  keys.expect(0x12, 1000);
  EXPECT_TRUE(keys.consume(0xA0, 1010));
  EXPECT_TRUE(keys.consume(0xA3, 1010));
  EXPECT_TRUE(keys.consume(0xA4, 1010));

  // System keys are counted but never injected, so they are never expected.
  keys.expect(0x5B, 1000);
  keys.expect(0x5C, 1000);
  EXPECT_FALSE(keys.consume(0x5B, 1010));
  EXPECT_FALSE(keys.consume(0x5C, 1010));

  // An announcement that never turned into an event does not cover the user's key later.
  keys.expect(0x42, 1000);
  EXPECT_FALSE(keys.consume(0x42, 1000 + InjectedKeyLedger::kExpiryMs + 1));
  EXPECT_FALSE(keys.consume(0x42, 1000 + InjectedKeyLedger::kExpiryMs + 2));
  // The tick count wraps.
  keys.expect(0x43, 0xFFFFFFF0u);
  EXPECT_TRUE(keys.consume(0x43, 0x10));
}

TEST(RemoteInputPolicy, PositionPackedAsTheEngineUnpacksIt) {
  const struct {
    int x, y;
  } points[] = {{0, 0}, {1023, 767}, {-5, 10}, {-1920, -1}, {32767, -32768}};
  for (auto p : points) {
    int32_t packed = packPointerPosition(p.x, p.y);
    EXPECT_EQ(packed >> 16, p.x);
    EXPECT_EQ(static_cast<int16_t>(packed & 0xFFFF), p.y);
  }
}

TEST(RemoteInputPolicy, WarpEchoesRecognisedByPointAndTime) {
  WarpEchoFilter echoes;
  echoes.warped(299, 200, 5000);
  echoes.warped(300, 200, 5000);
  EXPECT_TRUE(echoes.isEcho(300, 200, 5100));
  EXPECT_TRUE(echoes.isEcho(299, 200, 5100));
  EXPECT_FALSE(echoes.isEcho(301, 200, 5100));
  EXPECT_FALSE(echoes.isEcho(300, 200, 5000 + WarpEchoFilter::kEchoWindowMs + 1));
  // Only the last few warps are remembered.
  for (int i = 0; i < 4; ++i) echoes.warped(i, 0, 6000);
  EXPECT_FALSE(echoes.isEcho(300, 200, 6000));
}

}  // namespace
}  // namespace remoteinput
