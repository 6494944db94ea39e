// The output manager's tick driver against recording stubs of the outbound queue, the timers, the
// clock and the rest of the manager: refused buffers, full timer slots, the end of the tick loop,
// the period after quiet ticks, the one-shot timer's end, the take-back and the re-entrancy guard.
#include "output_tick_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using A = OutputRegions;

class StubQueue final : public TickQueue {
 public:
  struct Fetch {
    int size;
    bool urgent;
    bool operator==(const Fetch&) const = default;
  };
  uint8_t* fetchVGPSendBuffer(int size, int* capacity, bool urgent) override {
    fetches.push_back({size, urgent});
    if (available == 0) {
      *capacity = 0;
      return nullptr;
    }
    --available;
    *capacity = capacityGiven;
    return buffer_;
  }
  void sendVGP(uint8_t** buffer, int length) override {
    EXPECT_EQ(*buffer, buffer_);
    sent.push_back(length);
  }

  int available = 0;
  int capacityGiven = 32756;
  std::vector<Fetch> fetches;
  std::vector<int> sent;  // lengths; 0: given back unsent

 private:
  uint8_t buffer_[16] = {};
};

class StubTimer final : public TickTimer {
 public:
  bool start(int period) override {
    if (full) return false;
    active = true;
    starts.push_back(period);
    return true;
  }
  void stop() override {
    active = false;
    ++stops;
  }
  void forget() override {
    active = false;
    ++forgets;
  }
  bool isActive() const override { return active; }

  bool full = false;  // every slot of the period timer taken
  bool active = false;
  std::vector<int> starts;
  int stops = 0;
  int forgets = 0;
};

// Each reading moves the clock on, so that every tick finds the last one long over.
class StubClock final : public TickClock {
 public:
  uint32_t now() override { return time += step; }
  double microseconds() override { return 0; }
  uint32_t time = 5000;
  uint32_t step = 1000;
};

// The rest of the manager: a log of what the tick asked for, the regions refreshed from a fixed
// hosted region, and packing that takes whatever the test says.
class StubWork final : public TickWork, public OutputRegionSource {
 public:
  explicit StubWork(OutputRegions& regions) : regions_(regions) {}
  bool hostingActive() const override { return active; }
  void beginTick() override { log.push_back("begin"); }
  void checkForChanges() override {
    log.push_back("check");
    if (onCheck) onCheck();
  }
  void prepareOutput() override { log.push_back("prepare"); }
  void refreshRegions() override {
    log.push_back("refresh");
    regions_.refresh(*this);
  }
  int packMessage(uint8_t*, int messageSize) override {
    log.push_back("pack " + std::to_string(messageSize));
    return pack ? pack() : 0;
  }
  void report(int site) override { reports.push_back(site); }

  void retrieveHostedRegion(Region* target) override {
    if (hosting) target->setToRect(0, 0, 50, 50);
  }
  void retrieveObscuredRegion(Region*) override {}
  void retrieveNoDrawRegion(Region*) override {}
  int screenWidth() const override { return 100; }
  int screenHeight() const override { return 100; }
  const ReadableRegion& scanChanges(ReadableRegion*) override { return none_; }

  bool active = true;
  bool hosting = true;  // a hosted region (0, 0, 50, 50)
  std::function<int()> pack;
  std::function<void()> onCheck;
  std::vector<std::string> log;
  std::vector<int> reports;

 private:
  OutputRegions& regions_;
  Region none_;
};

struct Fixture {
  explicit Fixture(bool sendDespiteHostedChange = false) : regions(sendDespiteHostedChange) {
    driver.setBandwidthMessageSize(4096);
  }
  // Packing that sends one message from the newly hosted area, and leaves it empty.
  std::function<int()> packAll() {
    return [this] {
      if (!regions.pending(A::kNewlyHosted)) return 0;
      regions.area(A::kNewlyHosted).setToRect(0, 0, 0, 0);
      regions.pending(A::kNewlyHosted) = false;
      return 100;
    };
  }

  OutputRegions regions;
  StubQueue queue;
  StubTimer periodic, oneShot;
  StubClock clock;
  StubWork work{regions};
  OutputTickDriver driver{regions, queue, periodic, oneShot, clock, work, 80};
};

TEST(OutputTickDriverTest, RefusedBufferDoesNoWorkAndTheNextTickTriesAgain) {
  Fixture f;
  f.regions.markHostedRegionChanged();
  EXPECT_FALSE(f.driver.tick());
  EXPECT_EQ(f.queue.fetches, (std::vector<StubQueue::Fetch>{{4096, false}}));
  EXPECT_TRUE(f.work.log.empty());
  EXPECT_TRUE(f.regions.hostedRegionChanged()) << "kept for the next tick";

  f.queue.available = 1;
  f.work.pack = f.packAll();
  EXPECT_FALSE(f.driver.tick());
  EXPECT_EQ(f.work.log, (std::vector<std::string>{"begin", "check", "prepare", "refresh",
                                                  "pack 4096", "check"}));
  EXPECT_EQ(f.queue.sent, std::vector<int>{100});
  EXPECT_EQ(f.driver.phases().ticks, 2u);
  EXPECT_EQ(f.driver.phases().messages, 1u);
}

TEST(OutputTickDriverTest, WithoutBandwidthOrTimeNothingIsFetched) {
  Fixture f;
  f.queue.available = 5;
  f.driver.setBandwidthMessageSize(0);  // before the first bandwidth report
  EXPECT_FALSE(f.driver.tick());
  EXPECT_TRUE(f.queue.fetches.empty());
  // A tick within the average duration of the last one's end is skipped whole.
  f.driver.setBandwidthMessageSize(40000);
  f.clock.step = 10;
  EXPECT_FALSE(f.driver.tick());
  EXPECT_TRUE(f.queue.fetches.empty());
  f.clock.step = 1000;
  f.driver.tick();
  EXPECT_EQ(f.queue.fetches, (std::vector<StubQueue::Fetch>{{32756, false}})) << "at most 32756";
}

TEST(OutputTickDriverTest, FullTimerSlotsAreReportedAndTheEngineGoesOn) {
  Fixture f;
  f.periodic.full = f.oneShot.full = true;
  f.driver.startOneShotTimer(30);
  f.driver.startPeriodicTimer(80);
  EXPECT_EQ(f.work.reports, (std::vector<int>{302, 301}));
  EXPECT_EQ(f.driver.runningPeriod(), 80);
  f.queue.available = 1;
  f.regions.markHostedRegionChanged();
  f.work.pack = f.packAll();
  f.driver.tick();
  EXPECT_EQ(f.queue.sent, std::vector<int>{100});
  // Once a slot is free again, the next start takes it.
  f.periodic.full = false;
  f.driver.startPeriodicTimer(80);
  EXPECT_EQ(f.periodic.starts, std::vector<int>{80});
  f.driver.startPeriodicTimer(400);  // running already: unchanged
  EXPECT_EQ(f.periodic.starts, std::vector<int>{80});
  EXPECT_EQ(f.driver.runningPeriod(), 80);
}

TEST(OutputTickDriverTest, MessagesFollowWhileBuffersComeAndAreasHaveNews) {
  Fixture f;
  f.queue.available = 3;
  f.queue.capacityGiven = 2048;  // smaller than asked: the messages shrink to it
  f.regions.markHostedRegionChanged();
  int messages = 0;
  f.work.pack = [&] { return ++messages < 3 ? 500 : 0; };  // stays pending meanwhile
  EXPECT_TRUE(f.driver.tick());
  EXPECT_EQ(f.queue.fetches,
            (std::vector<StubQueue::Fetch>{{4096, false}, {2048, true}, {2048, true}}));
  EXPECT_EQ(f.queue.sent, (std::vector<int>{500, 500, 0})) << "the empty one goes back";
  EXPECT_EQ(f.driver.messageSize(), 2048);

  Fixture g;
  g.queue.available = 2;
  g.regions.markHostedRegionChanged();
  g.work.pack = [] { return 300; };
  EXPECT_TRUE(g.driver.tick()) << "still pending: more to send";
  EXPECT_EQ(g.queue.sent, (std::vector<int>{300, 300})) << "until no buffer came";
  EXPECT_EQ(g.queue.fetches.size(), 3u);
}

TEST(OutputTickDriverTest, AMessagePackedWhileTheHostedRegionChangedIsTakenBack) {
  for (bool sendDespite : {false, true}) {
    SCOPED_TRACE(sendDespite ? "Japanese-locale platform" : "other platforms");
    Fixture f(sendDespite);
    f.queue.available = 2;
    f.regions.markHostedRegionChanged();
    f.work.pack = f.packAll();
    int checks = 0;
    f.work.onCheck = [&] {
      if (++checks == 2) f.regions.markHostedRegionChanged();  // the check after packing
    };
    EXPECT_TRUE(f.driver.tick()) << "the new hosted region waits";
    EXPECT_EQ(f.queue.sent, std::vector<int>{sendDespite ? 100 : 0});
    EXPECT_EQ(f.regions.pending(A::kNewlyHosted), !sendDespite);
    XRect box;
    ASSERT_TRUE(f.regions.area(A::kNewlyHosted).fetchBoundsXRect(&box));
    EXPECT_EQ(box.right, sendDespite ? 0 : 50);
    EXPECT_EQ(f.queue.fetches.size(), 1u) << "no continuation after a take-back";
  }
}

TEST(OutputTickDriverTest, TheLoopTicksUntilNothingIsPendingOrHostingStops) {
  Fixture f;
  f.queue.available = 100;
  f.regions.markHostedRegionChanged();
  int packs = 0;
  // Two ticks' worth: the first ends when nothing more fits, the second sends the rest.
  f.work.pack = [&] {
    if (++packs == 2) return 0;
    if (packs == 3) {
      f.regions.area(A::kNewlyHosted).setToRect(0, 0, 0, 0);
      f.regions.pending(A::kNewlyHosted) = false;
    }
    return 100;
  };
  f.driver.runTicks();
  EXPECT_EQ(f.driver.phases().ticks, 2u);
  EXPECT_EQ(f.queue.sent, (std::vector<int>{100, 0, 100}));

  Fixture g;
  g.queue.available = 100;
  g.regions.markHostedRegionChanged();
  g.work.pack = [&] {
    g.work.active = false;  // hosting stopped during the tick
    return 100;
  };
  g.driver.runTicks();
  EXPECT_EQ(g.driver.phases().ticks, 1u);
}

TEST(OutputTickDriverTest, ACallbackInsideATickDoesNothing) {
  Fixture f;
  f.queue.available = 100;
  f.regions.markHostedRegionChanged();
  int packs = 0;
  const auto packAll = f.packAll();
  f.work.pack = [&] {
    ++packs;
    f.driver.runTicks();  // a timer message handled while the tick runs
    return packAll();
  };
  f.driver.runTicks();
  EXPECT_EQ(packs, 1);
  EXPECT_EQ(f.driver.phases().ticks, 1u);
  // The guard is down again afterwards.
  f.regions.markHostedRegionChanged();
  f.driver.runTicks();
  EXPECT_EQ(packs, 2);
}

// The one-shot's slot is free once it fired, even when no tick follows: the pacing turned the
// tick away, or it fired inside a running tick. Its handle kept, no later kick (input, a hosted
// region change) could start a one-shot until some full tick ran.
TEST(OutputTickDriverTest, AFiredOneShotIsForgottenEvenWhenNoTickFollows) {
  Fixture f;
  f.queue.available = 100;
  f.driver.tick();
  f.clock.step = 1;  // the next tick comes too soon after this one
  f.driver.startOneShotTimer(30);
  f.driver.oneShotFired();
  EXPECT_EQ(f.driver.phases().ticks, 1u) << "turned away by the pacing";
  EXPECT_FALSE(f.oneShot.isActive());
  f.driver.startOneShotTimer(30);
  EXPECT_EQ(f.oneShot.starts, (std::vector<int>{30, 30}));

  f.clock.step = 1000;
  f.regions.markHostedRegionChanged();
  const auto packAll = f.packAll();
  f.work.pack = [&] {
    f.driver.oneShotFired();  // handled while the tick runs
    return packAll();
  };
  f.driver.runTicks();
  EXPECT_FALSE(f.oneShot.isActive());
  EXPECT_EQ(f.oneShot.stops, 0) << "a fired one-shot is not stopped: its slot may be another's";
  // A periodic tick leaves a one-shot still to come alone.
  f.work.pack = packAll;
  f.driver.startOneShotTimer(30);
  f.driver.runTicks();
  EXPECT_TRUE(f.oneShot.isActive());
}

TEST(OutputTickDriverTest, QuietTicksSetThePeriod) {
  Fixture f;
  f.queue.available = 100;
  f.work.hosting = false;
  f.driver.startPeriodicTimer(80);
  f.regions.markHostedRegionChanged();
  EXPECT_FALSE(f.driver.tick());
  EXPECT_EQ(f.periodic.starts, (std::vector<int>{80, 400})) << "nothing shared: five times slower";
  EXPECT_EQ(f.periodic.stops, 1);
  EXPECT_FALSE(f.driver.tick());
  EXPECT_EQ(f.periodic.starts.size(), 2u) << "already slow";

  f.work.hosting = true;
  f.work.pack = f.packAll();
  f.regions.markHostedRegionChanged();
  EXPECT_FALSE(f.driver.tick());
  EXPECT_EQ(f.periodic.starts, (std::vector<int>{80, 400, 80}));
  EXPECT_EQ(f.driver.runningPeriod(), 80);
  EXPECT_FALSE(f.driver.tick());
  EXPECT_EQ(f.periodic.starts.size(), 3u);
  // A tick that leaves something pending leaves the period alone.
  f.regions.area(A::kChanged).addXRect(0, 0, 10, 10);
  EXPECT_TRUE(f.driver.tick());
  EXPECT_EQ(f.periodic.starts.size(), 3u);
}

}  // namespace
