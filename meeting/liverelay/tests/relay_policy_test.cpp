#include "relay_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vgp_messages.h"

namespace {

TEST(RelayPolicyTest, OnlyTheLoopbackNamesWithTheRelaysPort) {
  const struct {
    const char* host;
    bool allowed;
  } hosts[] = {
      {"127.0.0.1:8123", true},   {"localhost:8123", true},
      {"LocalHost:8123", true},   {"[::1]:8123", true},
      {"127.0.0.1", false},       {"127.0.0.1:812", false},
      {"127.0.0.1:81234", false}, {"evil.example:8123", false},
      {"127.0.0.2:8123", false},  {"localhost.evil:8123", false},
      {":8123", false},           {"", false},
  };
  for (const auto& c : hosts) {
    EXPECT_EQ(relayHostAllowed(c.host, 8123), c.allowed) << c.host;
    EXPECT_EQ(relayOriginAllowed(std::string("http://") + c.host, 8123), c.allowed) << c.host;
  }
  EXPECT_FALSE(relayOriginAllowed("https://127.0.0.1:8123", 8123));
  EXPECT_FALSE(relayOriginAllowed("null", 8123));
  EXPECT_FALSE(relayOriginAllowed("", 8123));
  EXPECT_FALSE(relayOriginAllowed("http://127.0.0.1:8123/", 8123));
}

TEST(RelayPolicyTest, ViewersMaySendOnlyWhatAHostTakesFromViewers) {
  using V = ViewerMessageVerdict;
  const struct {
    std::vector<uint8_t> message;
    V verdict;
  } cases[] = {
      {{VGP_REMOTE_CONTROL_REQUEST, 0}, V::kForward},
      {{VGP_INPUT, 0, 0, 0, 0, 0, 0, 'a'}, V::kForward},
      {{VGP_INPUT, 0, 0, 2, 0x08, 0, 1, 2, 3, 4}, V::kForward},
      {{VGP_ACTIVATE_TASK, 0, 0, 0, 0, 0x12, 0x34}, V::kForward},
      {{VGP_INPUT, 0, 0, 2, 0x08}, V::kTooShort},
      {{VGP_REMOTE_CONTROL_REQUEST}, V::kTooShort},
      {{VGP_SCREEN_DATA, 0, 1}, V::kNotAccepted},  // a host's own message
      {{0x7F, 1, 2, 3}, V::kNotAccepted},
      {{VGP_IGNORED, 1}, V::kNotAccepted},
      {{}, V::kEmpty},
      {std::vector<uint8_t>(kRelayViewerMessageLimit + 1, VGP_INPUT), V::kTooLong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkViewerMessage(c.message.data(), c.message.size()), c.verdict)
        << viewerMessageVerdictText(c.verdict) << " for type "
        << (c.message.empty() ? -1 : int(c.message[0]));
  }
}

TEST(RelayPolicyTest, APageMaySendAPersonsWorthOfMessagesNotAFlood) {
  ViewerMessageRate rate(100, 10);
  int allowed = 0;
  for (int i = 0; i < 50; ++i) allowed += rate.allow(1.0);  // all at one moment: the burst
  EXPECT_EQ(allowed, 10);
  EXPECT_FALSE(rate.allow(1.005));  // half a token so far
  EXPECT_TRUE(rate.allow(1.01));
  allowed = 0;
  for (int i = 0; i < 1000; ++i) allowed += rate.allow(2.0 + i * 0.001);  // 1000 a second
  EXPECT_NEAR(allowed, 10 + 100, 2);  // the refilled burst, then 100 a second
  EXPECT_FALSE(rate.allow(1.5));      // a clock that goes back refills nothing
}

TEST(RelayPolicyTest, MessagesCountFromWhenTheyCameInNotWhenTheyWereRead) {
  // 10 messages of 14 bytes arrive at once at 0.0 s; the relay reads one every 0.1 s.
  MessageArrivals arrivals;
  std::vector<double> arrived;
  for (int i = 0; i < 10; ++i) {
    const double now = 0.1 * i;
    arrived.push_back(arrivals.read(14, size_t(14) * (9 - i), now));
  }
  // The first came in when it was read; each of the others was waiting when the first was.
  EXPECT_DOUBLE_EQ(arrived[0], 0.0);
  for (int i = 1; i < 10; ++i) EXPECT_DOUBLE_EQ(arrived[size_t(i)], 0.0) << i;
  EXPECT_EQ(arrivals.notes(), 0u);
  // Nothing waiting: a message came in when it was read.
  EXPECT_DOUBLE_EQ(arrivals.read(14, 0, 5.0), 5.0);
  // A backlog that grows while the relay reads: each message is dated by the first note that
  // covers it, and close notes share the earlier date.
  EXPECT_DOUBLE_EQ(arrivals.read(14, 28, 6.0), 6.0);   // two more in by 6.0
  EXPECT_DOUBLE_EQ(arrivals.read(14, 42, 6.01), 6.0);  // three more by 6.01, noted as 6.0
  EXPECT_DOUBLE_EQ(arrivals.read(14, 42, 6.5), 6.0);   // three more by 6.5
  EXPECT_DOUBLE_EQ(arrivals.read(14, 28, 7.0), 6.0);
  EXPECT_DOUBLE_EQ(arrivals.read(14, 14, 8.0), 6.0);
  EXPECT_DOUBLE_EQ(arrivals.read(14, 0, 9.0), 6.5);
  EXPECT_EQ(arrivals.notes(), 0u);
  EXPECT_EQ(viewerFrameBytes(8), 14u);
  EXPECT_EQ(viewerFrameBytes(200), 208u);
}

TEST(RelayPolicyTest, OnlyThePagesFilesAreServed) {
  const struct {
    const char* target;
    const char* file;
  } cases[] = {
      {"/", "index.html"},
      {"/?v=2", "index.html"},
      {"/viewer.js", "viewer.js"},
      {"/live_decoder.wasm", "live_decoder.wasm"},
      {"/index.html", nullptr},
      {"/../index.html", nullptr},
      {"/viewer.js/", nullptr},
      {"//viewer.js", nullptr},
      {"/%2e%2e/etc/passwd", nullptr},
      {"viewer.js", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const RelayWebFile* file = relayWebFile(c.target);
    if (c.file) {
      ASSERT_NE(file, nullptr) << c.target;
      EXPECT_STREQ(file->fileName, c.file);
    } else {
      EXPECT_EQ(file, nullptr) << c.target;
    }
  }
  EXPECT_STREQ(relayWebFile("/live_decoder.wasm")->contentType, "application/wasm");
}

}  // namespace
