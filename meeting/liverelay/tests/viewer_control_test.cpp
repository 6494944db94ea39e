// The access rule of remote control among the relay's viewers, step by step through a session.
#include "viewer_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "vgp_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;
using V = ControlVerdict;

// Any two ids other than kNoViewer would do: the record only compares ids for equality, and a step
// whose sender is kNoViewer stands for the host.
constexpr ViewerId kA = 1, kB = 2;
const Bytes kTake{VGP_REMOTE_CONTROL_REQUEST, 0};
const Bytes kGiveBack{VGP_REMOTE_CONTROL_REQUEST, 1};
// ViewerControl judges input by its first byte alone, so the rest of this message and of the click
// has no bearing on the verdict.
const Bytes kKey{VGP_INPUT, 0, 0, 0, 0, 0, 0, 'x'};
const Bytes kClick{VGP_INPUT, 0, 0, 2, 0x90, 0, 0, 10, 0, 20};
const Bytes kActivate{VGP_ACTIVATE_TASK, 0, 0, 0, 0, 0x12, 0x34};
// Parentheses are needed: they make sixteen bytes that each hold VGP_LATENCY, where braces would
// make a vector of two.
const Bytes kLatency(16, VGP_LATENCY);
// In a status, a second byte of 0 permits remote control and any other value refuses it.
const Bytes kPermitted{VGP_REMOTE_CONTROL_STATUS, 0};
const Bytes kRefused{VGP_REMOTE_CONTROL_STATUS, 1};
const Bytes kLocalHasIt{VGP_LOCAL_CONTROL, 0};
const Bytes kRemoteHasIt{VGP_LOCAL_CONTROL, 1};
const Bytes kRegained{VGP_REGAIN_LOCAL_CONTROL};
// Bytes 1 to 4, width and height, must all be 0 and the message must have its full length;
// otherwise hostMessage relays it but leaves the holder in place.
const Bytes kStopped{VGP_GATEWAY_CONFIG, 0, 0, 0, 0, 24};

// A viewer's message (from != kNoViewer) with its verdict, or a host's message (from ==
// kNoViewer) with whether it is relayed as it is; then who holds control.
struct Step {
  // Goes into the trace, so a failed expectation names its step rather than only the shared line
  // in the loop.
  const char* what;
  ViewerId from;
  Bytes message;
  // Checked for viewer steps only; host steps fill it with kForward.
  V verdict;
  // Checked for host steps only, against the result of hostMessage; viewer steps fill it with
  // false.
  bool relayed;
  ViewerId holderAfter;
};

// The order of the rows matters: each step starts from the holder and permission that the one
// before it left. Inserting or moving a row can therefore change the verdicts expected further
// down. Control ends here by give-back, local user, regain notice, refusal and stop, and after
// each of the first four some viewer asks again.
TEST(ViewerControlTest, OnlyTheViewerThatTookControlDrivesTheHost) {
  const Step steps[] = {
      {"take before the host said anything", kA, kTake, V::kNotPermitted, false, kNoViewer},
      {"the host permits remote control", kNoViewer, kPermitted, V::kForward, false, kNoViewer},
      {"input without control", kA, kKey, V::kNotInControl, false, kNoViewer},
      {"A takes control", kA, kTake, V::kForward, false, kA},
      {"A takes it again", kA, kTake, V::kNoChange, false, kA},
      {"A types", kA, kKey, V::kForward, false, kA},
      {"A brings a task forward", kA, kActivate, V::kForward, false, kA},
      {"B asks while A holds it", kB, kTake, V::kHeldByAnother, false, kA},
      {"B types", kB, kKey, V::kNotInControl, false, kA},
      {"B clicks", kB, kClick, V::kNotInControl, false, kA},
      {"B brings a task forward", kB, kActivate, V::kNotInControl, false, kA},
      {"B gives back what it does not hold", kB, kGiveBack, V::kNoChange, false, kA},
      {"B reports latency", kB, kLatency, V::kForward, false, kA},
      {"another meeting viewer asks", kOtherViewers, kTake, V::kHeldByAnother, false, kA},
      {"the host says the remote side has it", kNoViewer, kRemoteHasIt, V::kForward, false, kA},
      {"request values the host ignores",
       kA,
       {VGP_REMOTE_CONTROL_REQUEST, 7},
       V::kNoChange,
       false,
       kA},
      {"A gives control back", kA, kGiveBack, V::kForward, false, kNoViewer},
      {"a stale 'remote side has it'", kNoViewer, kRemoteHasIt, V::kForward, false, kNoViewer},
      {"A's input after giving back", kA, kKey, V::kNotInControl, false, kNoViewer},
      {"B takes control", kB, kTake, V::kForward, false, kB},
      {"the local user takes it back", kNoViewer, kLocalHasIt, V::kForward, false, kNoViewer},
      {"B takes control again", kB, kTake, V::kForward, false, kB},
      {"the host's regain notice goes to all", kNoViewer, kRegained, V::kForward, true, kNoViewer},
      {"the meeting's other viewer takes control", kOtherViewers, kTake, V::kForward, false,
       kOtherViewers},
      {"B asks meanwhile", kB, kTake, V::kHeldByAnother, false, kOtherViewers},
      {"the host refuses remote control", kNoViewer, kRefused, V::kForward, false, kNoViewer},
      {"take while refused", kB, kTake, V::kNotPermitted, false, kNoViewer},
      {"permitted again", kNoViewer, kPermitted, V::kForward, false, kNoViewer},
      {"B takes control", kB, kTake, V::kForward, false, kB},
      {"hosting stops", kNoViewer, kStopped, V::kForward, true, kNoViewer},
  };
  // A single record lives through the whole table; a fresh one per step would lose the host's
  // permission and the holder.
  ViewerControl control;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.from == kNoViewer) {
      EXPECT_EQ(control.hostMessage(step.message.data(), step.message.size()), step.relayed);
    } else {
      EXPECT_EQ(control.viewerMessage(step.from, step.message.data(), step.message.size()),
                step.verdict);
    }
    // Checked after every step, so a message that gets the right verdict but wrongly moves control
    // still fails.
    EXPECT_EQ(control.holder(), step.holderAfter);
  }
}

// Compares the exact messages, in order, that viewers would be sent before the host's status, with
// nobody in control, while A holds it and after A has left.
TEST(ViewerControlTest, EachViewerIsToldItsOwnViewAndALeavingHolderGivesControlBack) {
  ViewerControl control;
  // Nothing is known before the host's status: nothing is said.
  EXPECT_TRUE(ViewerControl::viewMessages(control.viewOf(kA)).empty());
  control.hostMessage(kPermitted.data(), kPermitted.size());
  // With no holder, each viewer hears that the local side has control and that it may ask: second
  // bytes 0 and 0.
  const std::vector<Bytes> nobody{kLocalHasIt, kPermitted};
  EXPECT_EQ(ViewerControl::viewMessages(control.viewOf(kA)), nobody);
  EXPECT_EQ(ViewerControl::viewMessages(control.viewOf(kB)), nobody);

  ASSERT_EQ(control.viewerMessage(kA, kTake.data(), kTake.size()), V::kForward);
  // The holder still hears "permitted", while the others hear "refused" although the host permits
  // remote control: second bytes 1, 0 for A and 1, 1 for B.
  const std::vector<Bytes> holding{kRemoteHasIt, kPermitted};
  const std::vector<Bytes> another{kRemoteHasIt, kRefused};
  EXPECT_EQ(ViewerControl::viewMessages(control.viewOf(kA)), holding);
  EXPECT_EQ(ViewerControl::viewMessages(control.viewOf(kB)), another);
  // A viewer that joins late is told the same as B.
  EXPECT_EQ(ViewerControl::viewMessages(control.viewOf(7)), another);

  // B holds nothing, so its leaving reports false and A stays in control.
  EXPECT_FALSE(control.viewerLeft(kB));
  EXPECT_EQ(control.holder(), kA);
  EXPECT_TRUE(control.viewerLeft(kA));
  // A second departure reports false, so the host is told of one give-back only.
  EXPECT_FALSE(control.viewerLeft(kA));
  EXPECT_EQ(control.holder(), kNoViewer);
  EXPECT_EQ(ViewerControl::viewMessages(control.viewOf(kB)), nobody);
  EXPECT_EQ(ViewerControl::giveBackMessage(), kGiveBack);
}

}  // namespace
