// The request queue and the packet callback: order, thread, exactly-once release when the input
// thread ends with messages queued or dies, and what passMessage refuses.
#include <gtest/gtest.h>

#include <array>

#include "library_fixture.h"

namespace remoteinput::testing {
namespace {

// Stand-ins for inbound messages: only their addresses matter to the library.
std::array<unsigned char, 400> gMessages{};
const unsigned char* message(size_t index) {
  return &gMessages[index];
}
LPARAM asParam(const unsigned char* message) {
  return reinterpret_cast<LPARAM>(message);
}

TEST(RemoteInputQueue, HandsMessagesBackInOrderOnTheInputThread) {
  RunningLibrary library(nullptr);
  // Other requests in between are worked through without disturbing the order.
  for (size_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(i))));
    if (i % 10 == 0) {
      ASSERT_TRUE(passMessage(RIL_PERMIT_CONTROL, 6, 0));
    }
  }
  library.end();
  std::vector<Delivery> deliveries = DeliveryLog::instance().deliveries();
  ASSERT_EQ(deliveries.size(), 100u);
  for (size_t i = 0; i < deliveries.size(); ++i) {
    EXPECT_EQ(deliveries[i].message, message(i));
    EXPECT_EQ(deliveries[i].threadId, library.threadId());
  }
}

TEST(RemoteInputQueue, EndingWithMessagesQueuedReleasesEachExactlyOnce) {
  RunningLibrary library(nullptr);
  // The first message holds the input thread inside the callback while the queue fills behind
  // it, with the end request in the middle.
  DeliveryLog::instance().blockNext();
  ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(0))));
  DeliveryLog::instance().waitUntilBlocked();
  size_t accepted = 1;
  for (size_t i = 1; i < 300; ++i) {
    if (i == 150) {
      ASSERT_TRUE(passMessage(RIL_END_THREAD, 0, 0));
    }
    ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(i))));
    ++accepted;
  }
  DeliveryLog::instance().release();
  ASSERT_EQ(WaitForSingleObject(library.thread(), 5000), WAIT_OBJECT_0);
  // Ended: the caller keeps what is passed now.
  EXPECT_FALSE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(300))));
  library.end();

  std::vector<Delivery> deliveries = DeliveryLog::instance().deliveries();
  ASSERT_EQ(deliveries.size(), accepted);
  for (size_t i = 0; i < deliveries.size(); ++i) EXPECT_EQ(deliveries[i].message, message(i));
  for (const auto& [message, count] : DeliveryLog::instance().countsByMessage()) {
    EXPECT_EQ(count, 1);
  }
}

TEST(RemoteInputQueue, KilledInputThreadNeitherHangsShutdownNorLosesMessages) {
  RunningLibrary library(nullptr);
  ASSERT_TRUE(passMessage(RIL_START_LISTENING, 0, 0));
  ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(0))));
  for (int i = 0; i < 200 && DeliveryLog::instance().deliveries().empty(); ++i) Sleep(5);
  ASSERT_TRUE(TerminateThread(library.thread(), 99));
  ASSERT_EQ(WaitForSingleObject(library.thread(), 5000), WAIT_OBJECT_0);
  for (size_t i = 1; i < 50; ++i) passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(i)));

  DWORD took = library.end();
  EXPECT_LT(took, 1000u);
  std::vector<Delivery> deliveries = DeliveryLog::instance().deliveries();
  ASSERT_EQ(deliveries.size(), 50u);
  for (size_t i = 0; i < deliveries.size(); ++i) EXPECT_EQ(deliveries[i].message, message(i));
  // The dead thread's leftovers come back on the thread that ends the library.
  EXPECT_EQ(deliveries.back().threadId, GetCurrentThreadId());
}

TEST(RemoteInputQueue, WithdrawnCallbackStillReleasesThroughTheLastOne) {
  RunningLibrary library(nullptr);
  setParameters(nullptr, nullptr, TRUE, 6);
  ASSERT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(7))));
  library.end();
  ASSERT_EQ(DeliveryLog::instance().deliveries().size(), 1u);
}

TEST(RemoteInputQueue, RefusesWhatNobodyWouldHandBack) {
  termHIMLib();
  EXPECT_FALSE(passMessage(RIL_START_LISTENING, 0, 0)) << "before initHIMLib";
  {
    RunningLibrary library(nullptr, /*withCallback=*/false);
    EXPECT_FALSE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(0))))
        << "no callback was ever registered";
    setParameters(nullptr, DeliveryLog::callback, TRUE, 6);
    EXPECT_FALSE(passMessage(RIL_INBOUND_MESSAGE, 6, 0)) << "no message";
    EXPECT_FALSE(passMessage(0x8005, 0, 0)) << "unknown request";
    EXPECT_FALSE(passMessage(0, 0, 0)) << "unknown request";
    EXPECT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(1))));
    for (int i = 0; i < 400 && DeliveryLog::instance().deliveries().empty(); ++i) Sleep(5);
    // The input thread runs: a second one is refused at once.
    EXPECT_EQ(InputThread(nullptr), 1u);
  }
  EXPECT_EQ(DeliveryLog::instance().deliveries().size(), 1u);
  // The library starts again after it was ended.
  RunningLibrary again(nullptr);
  EXPECT_TRUE(passMessage(RIL_INBOUND_MESSAGE, 6, asParam(message(2))));
  again.end();
  EXPECT_EQ(DeliveryLog::instance().deliveries().size(), 1u);
}

}  // namespace
}  // namespace remoteinput::testing
