#include "session_mirror.h"

#include <gtest/gtest.h>

#include <functional>

#include "viewer_backlog.h"
#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

void feed(SessionMirror& mirror, const Bytes& m) {
  mirror.feed(m.data(), m.size());
}

// A viewer that starts from the snapshot alone.
ViewerPicture playSnapshot(const SessionMirror& mirror) {
  ViewerPicture fresh;
  for (const SharedRelayMessage& m : mirror.snapshot()) {
    EXPECT_LE(m->size(), SessionMirror::kSnapshotMessageLimit);
    EXPECT_TRUE(viewerAccepted(fresh.feed(m->data(), m->size())))
        << "type " << int((*m)[0]) << ": " << viewerStatusText(fresh.feed(m->data(), m->size()));
  }
  return fresh;
}

void expectSamePicture(const ViewerPicture& a, const ViewerPicture& b) {
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  ASSERT_EQ(a.bitsPerPixel(), b.bitsPerPixel());
  ASSERT_TRUE(a.rgb() == b.rgb());
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      ASSERT_EQ(int(a.state(x, y)), int(b.state(x, y))) << "at " << x << "," << y;
    }
  }
}

Bytes pointerStore(uint8_t id) {
  Bytes pixels(kVgpPointerPixelsLength, id), m(kVgpPointerStoreLength);
  m.resize(buildPointerStore(m.data(), m.size(), id, 3, 4, pixels.data()));
  return m;
}

template <typename Build, typename... Args>
Bytes message(size_t capacity, Build build, Args... args) {
  Bytes m(capacity);
  m.resize(build(m.data(), m.size(), args...));
  return m;
}

// A session as a host plays it: a window shared over a not-shared desktop, part of it covered,
// pieces repainted, raw and compressed, then the pointer, control status (kept by the relay's
// control record, not here) and tasks.
void playSession(SessionMirror& mirror, const HostScreen& screen, bool is24) {
  feed(mirror, gateway(screen.width, screen.height, is24 ? 24 : 8));
  if (!is24) feed(mirror, palette());
  ScreenDataMaker first;
  first.area(0, 0, screen.width, screen.height, VGP_SCREEN_NOT_SHARED);
  first.pixels(20, 10, 90, 40, screen.rect(20, 10, 90, 40, is24), is24, true);
  feed(mirror, first.finish());
  ScreenDataMaker second;
  second.pixels(20, 50, 90, 30, screen.rect(20, 50, 90, 30, is24), is24, false);
  second.area(60, 30, 30, 30, VGP_SCREEN_OBSCURED);
  second.pixels(150, 5, 7, 90, screen.rect(150, 5, 7, 90, is24), is24, true);
  feed(mirror, second.finish());
  feed(mirror, pointerStore(3));
  feed(mirror, pointerStore(7));
  feed(mirror, message(kVgpPointerShowLength, buildPointerShow, uint8_t{3}));
  feed(mirror, message(kVgpPointerPositionLength, buildPointerPosition, 40, 20));
  feed(mirror, message(2, buildRemoteControlStatus, true));
  feed(mirror, message(kVgpActiveTaskLength, buildActiveTask, int32_t{0x1234}));
}

TEST(SessionMirrorTest, ASnapshotBringsAFreshViewerToTheSamePicture) {
  for (bool is24 : {true, false}) {
    SCOPED_TRACE(is24 ? "24-bit" : "8-bit");
    SessionMirror mirror;
    const HostScreen screen(200, 100);
    playSession(mirror, screen, is24);
    EXPECT_EQ(mirror.refused(), 0u);
    expectSamePicture(playSnapshot(mirror), mirror.picture());

    // Configuration first (palette right after it for 8 bits), then the lasting messages once.
    const std::vector<SharedRelayMessage> snap = mirror.snapshot();
    ASSERT_GE(snap.size(), 7u);
    EXPECT_EQ((*snap[0])[0], VGP_GATEWAY_CONFIG);
    if (!is24) {
      EXPECT_EQ((*snap[1])[0], VGP_PALETTE);
    }
    std::vector<uint8_t> tail;
    for (const auto& m : snap) {
      if ((*m)[0] != VGP_SCREEN_DATA && (*m)[0] != VGP_GATEWAY_CONFIG && (*m)[0] != VGP_PALETTE) {
        tail.push_back((*m)[0] == VGP_POINTER_SHAPE ? (*m)[1] : (*m)[0]);
      }
    }
    const std::vector<uint8_t> expected{VGP_POINTER_STORE, VGP_POINTER_STORE, VGP_POINTER_SHOW,
                                        VGP_POINTER_POSITION, VGP_ACTIVE_TASK};
    EXPECT_EQ(tail, expected);
  }
}

TEST(SessionMirrorTest, AFullNoisyScreenSplitsIntoMessagesTheHostCouldHaveSent) {
  SessionMirror mirror;
  HostScreen screen(1280, 720);
  // Noise everywhere: nothing compresses, so every strip goes raw.
  uint32_t seed = 7;
  for (uint8_t& b : screen.bgr) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  feed(mirror, gateway(screen.width, screen.height, 24));
  for (const Bytes& m : screenInBands(screen, true, false, kVgpLargeBufferSize)) feed(mirror, m);
  ASSERT_EQ(mirror.refused(), 0u);
  expectSamePicture(playSnapshot(mirror), mirror.picture());
  EXPECT_GE(mirror.snapshot().size(), 1280u * 720 * 3 / SessionMirror::kSnapshotMessageLimit);
}

TEST(SessionMirrorTest, HostingStoppedLeavesOnlyTheEmptyConfiguration) {
  SessionMirror mirror;
  playSession(mirror, HostScreen(200, 100), true);
  const VgpTaskEntry tasks[] = {{0x1234, "ab"}};
  feed(mirror, message(64, buildTaskList, std::cref(systemCodePage()), tasks, size_t{1}));
  feed(mirror, gateway(0, 0, 24));
  // Viewers forget the tasks with the picture: a late page is not shown the last session's.
  const std::vector<SharedRelayMessage> snap = mirror.snapshot();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(*snap[0], gateway(0, 0, 24));
  // Before any configuration there is no picture to send at all.
  EXPECT_TRUE(SessionMirror().snapshot().empty());
}

// An 8-bit picture before its first palette has no pixels yet, but its areas count: a late page
// shows the obscured part as obscured, as the pages that saw it come.
TEST(SessionMirrorTest, An8BitPictureWithoutPaletteKeepsItsAreas) {
  SessionMirror mirror;
  feed(mirror, gateway(120, 80, 8));
  ScreenDataMaker areas;
  areas.area(0, 0, 120, 80, VGP_SCREEN_NOT_SHARED);
  areas.area(10, 20, 50, 30, VGP_SCREEN_OBSCURED);
  feed(mirror, areas.finish());
  ASSERT_EQ(mirror.refused(), 0u);
  ASSERT_EQ(mirror.picture().state(10, 20), ViewerPixelState::kObscured);
  expectSamePicture(playSnapshot(mirror), mirror.picture());
}

TEST(SessionMirrorTest, RefusedMessagesAreCountedAndChangeNothing) {
  SessionMirror mirror;
  playSession(mirror, HostScreen(200, 100), true);
  const std::vector<uint8_t> before = mirror.picture().rgb();
  const Bytes bad[] = {{VGP_SCREEN_DATA, 0, 1, 0xFF}, {0x7E, 1, 2}, {VGP_GATEWAY_CONFIG, 1}};
  for (const Bytes& m : bad) feed(mirror, m);
  EXPECT_EQ(mirror.refused(), 3u);
  EXPECT_TRUE(mirror.picture().rgb() == before);
  EXPECT_EQ(mirror.picture().width(), 200);
}

TEST(ViewerBacklogTest, FallingBehindDropsEverythingUntilAFreshPicture) {
  auto m = [](size_t n) { return std::make_shared<const RelayMessage>(n, uint8_t{2}); };
  ViewerBacklog backlog(1000);
  EXPECT_TRUE(backlog.waitingForPicture());
  EXPECT_FALSE(backlog.push(m(10)));  // nothing before the first picture
  backlog.resync({m(100)});
  EXPECT_TRUE(backlog.push(m(400)));
  EXPECT_TRUE(backlog.push(m(500)));
  EXPECT_EQ(backlog.bytes(), 1000u);
  EXPECT_FALSE(backlog.push(m(1)));  // one byte over: all of it goes
  EXPECT_TRUE(backlog.empty());
  EXPECT_EQ(backlog.bytes(), 0u);
  EXPECT_EQ(backlog.drops(), 1u);
  EXPECT_FALSE(backlog.push(m(1)));
  // A picture larger than the bound is still taken whole: it is the way back.
  backlog.resync({m(700), m(700)});
  EXPECT_FALSE(backlog.waitingForPicture());
  EXPECT_EQ(backlog.pop()->size(), 700u);
  EXPECT_EQ(backlog.bytes(), 700u);
}

}  // namespace
