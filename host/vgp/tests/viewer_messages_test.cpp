#include "viewer_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

TEST(VgpViewerMessagesTest, LayoutsByteForByte) {
  EXPECT_THAT(vgpRemoteControlRequest(kVgpGiveBackControl), ElementsAre(0x42, 1));
  EXPECT_THAT(vgpLatency(1, -2, 0x01020304),
              ElementsAre(0x47, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4));
  EXPECT_THAT(vgpActivateTask(0xFEDC1234), ElementsAre(0x87, 0, 0, 0xFE, 0xDC, 0x12, 0x34));
  EXPECT_THAT(vgpCharacterInput(kVgpKeyRelease, 0xE9),
              ElementsAre(0x88, 0, 0, 0, 0xC0, 0x00, 0, 0xE9));
  EXPECT_THAT(vgpKeyInput(kVgpKeyRepeat, 0x1234), ElementsAre(0x88, 0, 0, 1, 0x40, 0, 0x12, 0x34));
  EXPECT_THAT(vgpMouseInput(0x90, 0x0102, 0xFFFF),
              ElementsAre(0x88, 0, 0, 2, 0x90, 0, 0x01, 0x02, 0xFF, 0xFF));
}

TEST(VgpViewerMessagesTest, WhatIsBuiltParsesBackToTheSameFields) {
  VgpInbound m = parseInbound(vgpRemoteControlRequest(kVgpTakeControl).data(), 2);
  EXPECT_EQ(m.status, VgpInboundStatus::kAccepted);
  EXPECT_EQ(m.remoteControlRequest.action, kVgpTakeControl);

  Bytes latency = vgpLatency(-7, 0, 2147483647);
  m = parseInbound(latency.data(), latency.size());
  ASSERT_EQ(m.status, VgpInboundStatus::kAccepted);
  EXPECT_EQ(m.latency.first, -7);
  EXPECT_EQ(m.latency.second, 0);
  EXPECT_EQ(m.latency.third, 2147483647);

  Bytes activate = vgpActivateTask(0x80000001u);
  m = parseInbound(activate.data(), activate.size());
  ASSERT_EQ(m.status, VgpInboundStatus::kAccepted);
  EXPECT_EQ(m.activateTask.window, 0x80000001u);

  Bytes key = vgpKeyInput(kVgpKeyRelease, 0x00A5);
  m = parseInbound(key.data(), key.size());
  ASSERT_EQ(m.status, VgpInboundStatus::kAccepted);
  EXPECT_EQ(m.input.kind, VGP_INPUT_KEY);
  EXPECT_EQ(m.input.keyState, kVgpKeyRelease);
  EXPECT_EQ(m.input.virtualKey, 0x00A5);

  Bytes character = vgpCharacterInput(kVgpKeyPress, 'q');
  m = parseInbound(character.data(), character.size());
  ASSERT_EQ(m.status, VgpInboundStatus::kAccepted);
  EXPECT_EQ(m.input.kind, VGP_INPUT_CHARACTER);
  EXPECT_EQ(m.input.character, 'q');

  Bytes mouse = vgpMouseInput(0x08, 640, 0);
  m = parseInbound(mouse.data(), mouse.size());
  ASSERT_EQ(m.status, VgpInboundStatus::kAccepted);
  EXPECT_EQ(m.input.kind, VGP_INPUT_MOUSE);
  EXPECT_EQ(m.input.mouseFlags, 0x08);
  EXPECT_EQ(m.input.x, 640);
  EXPECT_EQ(m.input.y, 0);
}

TEST(VgpViewerMessagesTest, BuffersOneByteShortOrMissingTakeNothing) {
  struct Case {
    size_t length;
    size_t (*build)(uint8_t*, size_t);
  } cases[] = {
      {2, [](uint8_t* o, size_t c) { return buildRemoteControlRequest(o, c, 0); }},
      {16, [](uint8_t* o, size_t c) { return buildLatency(o, c, 1, 2, 3); }},
      {7, [](uint8_t* o, size_t c) { return buildActivateTask(o, c, 9); }},
      {8, [](uint8_t* o, size_t c) { return buildCharacterInput(o, c, 0, 'a'); }},
      {8, [](uint8_t* o, size_t c) { return buildKeyInput(o, c, 0, 13); }},
      {10, [](uint8_t* o, size_t c) { return buildMouseInput(o, c, 8, 1, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes out(c.length - 1, 0xEE);
    EXPECT_EQ(c.build(out.data(), out.size()), 0u);
    EXPECT_EQ(out, Bytes(c.length - 1, 0xEE));  // nothing written
    EXPECT_EQ(c.build(nullptr, 64), 0u);
    out.assign(c.length, 0xEE);
    EXPECT_EQ(c.build(out.data(), out.size()), c.length);
    EXPECT_LE(c.length, kVgpViewerMessageMax);
  }
}

}  // namespace
