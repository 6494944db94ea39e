/*
 * Checks the one-line descriptions in two ways: whole messages against their exact text, and
 * messages cut at each shorter length against the bare type name. Host messages are mostly spelled
 * out as bytes, while viewer messages come from the builder functions, so builders and
 * descriptions are tested against each other.
 */
#include "message_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vgp_messages.h"
#include "viewer_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Passes exactly the vector's size, so the description has no claim to bytes beyond it.
std::string described(const Bytes& message) {
  return describeVgpMessage(message.data(), message.size());
}

// Numbers in the raw bytes are high byte first: 4, 0 is 4 x 256 = 1024 and 3, 0 is 768. The table
// also holds the odd cases: an empty message, a control byte in a name, an empty title, and
// unknown kinds and types.
TEST(MessageSummaryTest, EachDirectionsFieldsAsPeopleReadThem) {
  struct Case {
    Bytes message;
    const char* text;
  } cases[] = {
      {{}, "(empty)"},
      {{VGP_GATEWAY_CONFIG, 4, 0, 3, 0, 24}, "GatewayConfig 1024x768 24-bit"},
      {{VGP_ACTIVE_TASK, 0, 0, 0, 1, 0x20, 0x3A}, "ActiveTask window 0x1203a"},
      {{VGP_POINTER_POSITION, 1, 0, 0, 20}, "PointerPosition (256, 20)"},
      {{VGP_POINTER_SHAPE, 0, 0}, "PointerShape hide"},
      {{VGP_POINTER_SHAPE, 1, 0, 7}, "PointerShape show id 7"},
      {{VGP_POINTER_SHAPE, 9, 0, 7}, "PointerShape kind 9"},
      {{VGP_REMOTE_CONTROL_STATUS, 0}, "RemoteControlStatus permitted"},
      {{VGP_REMOTE_CONTROL_STATUS, 1}, "RemoteControlStatus refused"},
      {{VGP_LOCAL_CONTROL, 1}, "LocalControl remote"},
      {{VGP_HOST_IDENTIFIER, 0, 3, 'H', '\n', 'x'}, "HostIdentifier \"H?x\""},
      {{VGP_TASK_LIST, 0, 2, 0, 0, 0x12, 0x34, 0, 2, 'a', 'b', 0, 0, 0, 9, 0, 0},
       "TaskList 2 entries [0x1234 \"ab\"] [0x9 \"\"]"},
      {vgpRemoteControlRequest(kVgpTakeControl), "RemoteControlRequest take"},
      {vgpRemoteControlRequest(kVgpGiveBackControl), "RemoteControlRequest give back"},
      {vgpLatency(1, -2, 3), "Latency 1 -2 3"},
      {vgpActivateTask(0xABCD), "ActivateTask window 0xabcd"},
      {vgpCharacterInput(kVgpKeyRelease, 'a'), "Input character 0x61 state 0xc000"},
      {vgpKeyInput(kVgpKeyPress, 0x0D), "Input key 0x0d state 0x0000"},
      {vgpMouseInput(0x90, 60, 80), "Input mouse 0x90 at (60, 80)"},
      {{VGP_INPUT, 0, 0, 5}, "Input kind 5"},
      {{0x5A, 1}, "type 0x5A"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.message), c.text);
}

// Every message cut short keeps to its bytes (the sanitizers watch) and loses only its details.
TEST(MessageSummaryTest, CutMessagesGiveTheTypeAlone) {
  const Bytes whole[] = {
      {VGP_ACTIVE_TASK, 0, 0, 0, 1, 0x20, 0x3A},
      {VGP_POINTER_POSITION, 1, 0, 0, 20},
      {VGP_POINTER_SHAPE, 1, 0, 7},
      {VGP_HOST_IDENTIFIER, 0, 3, 'H', 'o', 's'},
      {VGP_TASK_LIST, 0, 1, 0, 0, 0x12, 0x34, 0, 2, 'a', 'b'},
      vgpLatency(1, 2, 3),
      vgpActivateTask(5),
      vgpMouseInput(0x08, 1, 2),
      vgpKeyInput(0, 'K'),
      vgpRemoteControlRequest(0),
  };
  for (const Bytes& message : whole) {
    // The first byte alone gives the expected text for the cuts that follow.
    const std::string name = described(Bytes(message.begin(), message.begin() + 1));
    for (size_t length = 1; length < message.size(); ++length) {
      // Each cut is a vector of its own, so reading too far leaves its buffer instead of finding
      // the rest of the whole message.
      Bytes cut(message.begin(), message.begin() + length);
      const std::string text = described(cut);
      SCOPED_TRACE(text);
      // From 3 bytes on the count can be read. At length 10 the title "ab" still lacks its last
      // byte, so the entry stays out.
      if (message[0] == VGP_TASK_LIST && length >= 3) {
        EXPECT_EQ(text, "TaskList 1 entry");  // the count, but no entry that runs past the end
      } else {
        EXPECT_EQ(text, name);
      }
    }
  }
}

}  // namespace
