// The live viewer's state: the RGBA mirror of the picture and its changed area, the pointer
// store, the task list and remote control, fed with messages made by the host's own builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "live_session.h"
#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

ViewerStatus feed(LiveSession* s, const Bytes& m) {
  return s->feed(m.data(), m.size());
}

// The RGBA mirror agrees with the picture pixel for pixel, opaque everywhere.
void expectMirror(const LiveSession& s, const ViewerPicture& reference) {
  // The sizes come first because the loops and the offsets rest on them. A failed ASSERT leaves
  // only this helper; the test that called it goes on.
  ASSERT_EQ(s.width(), reference.width());
  ASSERT_EQ(s.height(), reference.height());
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      // Rows follow each other without padding, four bytes a pixel.
      const uint8_t* p = s.rgba() + (size_t(y) * s.width() + x) * 4;
      const ViewerRgb want = reference.pixel(x, y);
      ASSERT_EQ((ViewerRgb{p[0], p[1], p[2]}), want) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  }
}

// The session and a bare ViewerPicture get the same messages, and the bare picture then serves as
// the expected result.
TEST(LiveSessionPicture, MirrorsEveryDrawnPixelAndReportsTheChangedArea) {
  const HostScreen screen(96, 64);
  LiveSession s;
  ViewerPicture reference;
  std::vector<Bytes> messages{gateway(96, 64, 24)};
  for (Bytes& m : screenInBands(screen, true, true, 2048)) messages.push_back(std::move(m));
  // The configuration and at least two more messages, so the mirror and its changed area must
  // build up over several feeds.
  ASSERT_GT(messages.size(), 2u);
  for (const Bytes& m : messages) {
    ASSERT_EQ(feed(&s, m), ViewerStatus::kDrawn);
    ASSERT_EQ(reference.feed(m.data(), m.size()), ViewerStatus::kDrawn);
  }
  expectMirror(s, reference);
  // Nothing has taken the area until now, so it must cover the whole picture; taking it empties
  // it, as the second call shows.
  const LiveRect all = s.takeDirty();
  EXPECT_EQ(all.left, 0);
  EXPECT_EQ(all.top, 0);
  EXPECT_EQ(all.width, 96);
  EXPECT_EQ(all.height, 64);
  EXPECT_TRUE(s.takeDirty().empty());

  // A change: only its own area is dirty; an obscured area is hatched and not hosted.
  ScreenDataMaker maker;
  // This area covers columns 10 to 39 and rows 20 to 24; the pixels after it cover columns 50 to
  // 53 and rows 40 to 42.
  ASSERT_TRUE(maker.area(10, 20, 30, 5, VGP_SCREEN_OBSCURED));
  ASSERT_TRUE(maker.pixels(50, 40, 4, 3, Bytes(4 * 3 * 3, 0x7F), true, false));
  const Bytes change = maker.finish();
  ASSERT_EQ(feed(&s, change), ViewerStatus::kDrawn);
  ASSERT_EQ(reference.feed(change.data(), change.size()), ViewerStatus::kDrawn);
  expectMirror(s, reference);
  // One rectangle round both changes: from 10 to 54 is 44 wide, from 20 to 43 is 23 high. The
  // untouched pixels between them are reported too.
  const LiveRect d = s.takeDirty();
  EXPECT_EQ(d.left, 10);
  EXPECT_EQ(d.top, 20);
  EXPECT_EQ(d.width, 44);
  EXPECT_EQ(d.height, 23);
  const std::vector<uint8_t>& mask = s.hostedMask();
  ASSERT_EQ(mask.size(), 96u * 64);
  // The first pixel of the obscured area, while pixel 0 lies outside both changes and stays
  // hosted.
  EXPECT_EQ(mask[20 * 96 + 10], 0);
  EXPECT_EQ(mask[0], 1);
  const uint8_t* hatched = s.rgba() + (size_t(20) * 96 + 10) * 4;
  // The hatch depends on the pixel's position as well as its state, so the expected colour is
  // asked for at the same 10, 20.
  const ViewerRgb want = viewerHatchColour(ViewerPixelState::kObscured, 10, 20);
  EXPECT_EQ((ViewerRgb{hatched[0], hatched[1], hatched[2]}), want);
}

TEST(LiveSessionPicture, AreaReachingPastThePictureIsClippedInTheChangedArea) {
  LiveSession s;
  ASSERT_EQ(feed(&s, gateway(40, 30, 24)), ViewerStatus::kDrawn);
  // Drops the area the configuration marked, which would otherwise swallow the small one under
  // test.
  s.takeDirty();
  ScreenDataMaker maker;
  ASSERT_TRUE(maker.area(30, 25, 100, 100, VGP_SCREEN_NOT_SHARED));
  ASSERT_EQ(feed(&s, maker.finish()), ViewerStatus::kDrawn);
  // The right edge is cut from 130 to 40 and the bottom from 125 to 30, which leaves 10 x 5.
  const LiveRect d = s.takeDirty();
  EXPECT_EQ(d.left, 30);
  EXPECT_EQ(d.top, 25);
  EXPECT_EQ(d.width, 10);
  EXPECT_EQ(d.height, 5);
}

TEST(LiveSessionPicture, ConfigurationStartsThePictureAfreshAndZeroSizeStopsHosting) {
  const HostScreen screen(32, 16);
  LiveSession s;
  ASSERT_EQ(feed(&s, gateway(32, 16, 24)), ViewerStatus::kDrawn);
  for (const Bytes& m : screenInBands(screen, true, true, kVgpLargeBufferSize)) {
    ASSERT_EQ(feed(&s, m), ViewerStatus::kDrawn);
  }
  // Shows that the mask held hosted pixels before the second configuration; without this the zeros
  // checked further down would prove little.
  ASSERT_EQ(s.hostedMask()[5], 1);
  // The same size again (a late joiner's fresh start): nothing of the old picture stays.
  ASSERT_EQ(feed(&s, gateway(32, 16, 24)), ViewerStatus::kDrawn);
  // A picture that has seen nothing but the configuration is what the session must now look like.
  ViewerPicture blank;
  const Bytes g = gateway(32, 16, 24);
  ASSERT_EQ(blank.feed(g.data(), g.size()), ViewerStatus::kDrawn);
  expectMirror(s, blank);
  for (uint8_t v : s.hostedMask()) ASSERT_EQ(v, 0);
  EXPECT_EQ(s.takeDirty().width, 32);

  Bytes tasks(64);
  const VgpTaskEntry entry{7, "x"};
  // The builders return the length they wrote, so the buffer starts larger than needed and is cut
  // to fit. The parser refuses a list with spare bytes at its end.
  tasks.resize(buildTaskList(tasks.data(), tasks.size(), SingleByteCodePage{}, &entry, 1));
  ASSERT_EQ(feed(&s, tasks), ViewerStatus::kIgnored);
  ASSERT_EQ(s.tasks().size(), 1u);
  // A zero size is an accepted message, not a refusal. It clears the task list stored just before
  // and leaves no changed area behind.
  ASSERT_EQ(feed(&s, gateway(0, 0, 24)), ViewerStatus::kDrawn);
  EXPECT_EQ(s.width(), 0);
  EXPECT_TRUE(s.tasks().empty());
  EXPECT_TRUE(s.takeDirty().empty());
}

// ---- Pointer ----

Bytes pointerStore(uint8_t slot, uint8_t hotX, uint8_t hotY) {
  Bytes pixels(kVgpPointerPixelsLength, 0);
  // Pixel 0 drawn in (r=30, g=20, b=10); pixel 1 transparent; pixel 2 inverting in white.
  const uint8_t first[12] = {10, 20, 30, 255, 1, 2, 3, 0, 255, 255, 255, 1};
  // Covers three pixels only. The rest stay zero and so count as transparent, because the fourth
  // byte of a pixel chooses its kind: 255 draws, 0 is transparent, 1 inverts.
  std::memcpy(pixels.data(), first, sizeof first);
  Bytes m(kVgpPointerStoreLength);
  m.resize(buildPointerStore(m.data(), m.size(), slot, hotX, hotY, pixels.data()));
  return m;
}
Bytes pointerShow(uint8_t slot) {
  Bytes m(kVgpPointerShowLength);
  m.resize(buildPointerShow(m.data(), m.size(), slot));
  return m;
}

TEST(LiveSessionPointer, StoresShapesBySlotAndShowsThemUntilHiddenOrUnshared) {
  LiveSession s;
  ASSERT_EQ(feed(&s, pointerStore(3, 4, 5)), ViewerStatus::kIgnored);
  // No show message has come yet: storing a shape is enough to make it the current one.
  const LivePointerShape* shape = s.pointer().shape();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(s.pointer().slot(), 3);
  EXPECT_EQ(shape->hotX, 4);
  EXPECT_EQ(shape->hotY, 5);
  // The host's blue, green, red order is turned round here, and the 1, 2, 3 of the transparent
  // pixel is dropped. The inverting pixel is empty in this plane and filled only in the other one.
  const uint8_t paint[12] = {30, 20, 10, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t invert[12] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(shape->paint.data(), paint, 12), 0);
  EXPECT_EQ(std::memcmp(shape->invert.data(), invert, 12), 0);

  Bytes position(kVgpPointerPositionLength);
  position.resize(buildPointerPosition(position.data(), position.size(), 300, 7));
  ASSERT_EQ(feed(&s, position), ViewerStatus::kIgnored);
  EXPECT_EQ(s.pointer().x(), 300);
  EXPECT_EQ(s.pointer().y(), 7);

  // Taken before the pointer goes away, since the serial must change for a shape that disappears
  // as well as for a new one.
  const uint32_t serial = s.pointer().shapeSerial();
  ASSERT_EQ(feed(&s, pointerShow(kVgpNoSharedPointer)), ViewerStatus::kIgnored);
  EXPECT_FALSE(s.pointer().visible());
  // The slot is kept as sent although it has no shape. Showing 25 is accepted, while storing a
  // shape there is refused, as the list of broken messages below checks.
  EXPECT_EQ(s.pointer().slot(), 25);
  EXPECT_NE(s.pointer().shapeSerial(), serial);
  ASSERT_EQ(feed(&s, pointerShow(3)), ViewerStatus::kIgnored);
  EXPECT_TRUE(s.pointer().visible());
  ASSERT_EQ(feed(&s, pointerShow(9)), ViewerStatus::kIgnored);  // never stored: nothing to draw
  EXPECT_FALSE(s.pointer().visible());
  Bytes hide(kVgpPointerHideLength);
  hide.resize(buildPointerHide(hide.data(), hide.size()));
  // Slot 9 left nothing visible, so the pointer is brought back first; otherwise the hide message
  // would have nothing to change.
  ASSERT_EQ(feed(&s, pointerShow(3)), ViewerStatus::kIgnored);
  ASSERT_EQ(feed(&s, hide), ViewerStatus::kIgnored);
  EXPECT_FALSE(s.pointer().visible());
  // Hiding gives -1, which sets it apart from the 25 that stands for no shared pointer.
  EXPECT_EQ(s.pointer().slot(), -1);

  // Hosting stops: the store is forgotten, as the host forgets it.
  ASSERT_EQ(feed(&s, gateway(8, 8, 24)), ViewerStatus::kDrawn);
  ASSERT_EQ(feed(&s, gateway(0, 0, 24)), ViewerStatus::kDrawn);
  // Slot 3 was filled at the start and could be shown again after a mere hide. That it now draws
  // nothing proves the store itself was emptied.
  ASSERT_EQ(feed(&s, pointerShow(3)), ViewerStatus::kIgnored);
  EXPECT_FALSE(s.pointer().visible());
}

// ---- Tasks ----

TEST(LiveSessionTasks, TitlesBecomeUtf8AndTheActiveTaskIsKept) {
  LiveSession s;
  // The titles are single code page bytes. 0x80 goes out as unit 0x80, written C2 80, and the
  // decoder turns it into U+20AC, or E2 82 AC. 0xE9 lies outside the remapped range and stays
  // U+00E9, or C3 A9.
  const VgpTaskEntry entries[] = {{0x10, "ab"}, {0x20, "\xE9"}, {0x30, "\x80 \x93q\x94"}};
  Bytes m(128);
  m.resize(buildTaskList(m.data(), m.size(), SingleByteCodePage{}, entries, 3));
  ASSERT_EQ(feed(&s, m), ViewerStatus::kIgnored);
  ASSERT_EQ(s.tasks().size(), 3u);
  EXPECT_EQ(s.tasks()[0].window, 0x10u);
  EXPECT_EQ(s.tasks()[0].title, "ab");
  EXPECT_EQ(s.tasks()[1].title, "\xC3\xA9");
  EXPECT_EQ(s.tasks()[2].title, "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");  // Windows-1252

  Bytes active(kVgpActiveTaskLength);
  active.resize(buildActiveTask(active.data(), active.size(), 0x20));
  // Read after the list was fed, so the change seen below comes from the active task alone.
  const uint32_t serial = s.tasksSerial();
  ASSERT_EQ(feed(&s, active), ViewerStatus::kIgnored);
  EXPECT_EQ(s.activeTask(), 0x20u);
  EXPECT_NE(s.tasksSerial(), serial);
  // Window handles appear in decimal, so 0x10, 0x20 and 0x30 read 16, 32 and 48. Characters
  // outside ASCII are written as plain UTF-8, not escaped.
  EXPECT_EQ(s.tasksJson(),
            "{\"active\":32,\"tasks\":[{\"window\":16,\"title\":\"ab\"},{\"window\":32,"
            "\"title\":\"\xC3\xA9\"},{\"window\":48,\"title\":\"\xE2\x82\xAC "
            "\xE2\x80\x9Cq\xE2\x80\x9D\"}]}");
}

TEST(LiveSessionTasks, TitleBytesOfEveryShapeDecodeSafely) {
  struct Case {
    // Strings that carry their length, because one case has a zero byte in the middle and must
    // reach the decoder with all three bytes.
    std::string wire, want;
  } cases[] = {
      {"plain", "plain"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // a pair written unit by unit
      {"\xED\xA0\xBDx", "\xEF\xBF\xBDx"},                // lone high surrogate
      {"\xED\xB8\x80", "\xEF\xBF\xBD"},                  // lone low surrogate
      {"\xC3", "\xEF\xBF\xBD"},                          // cut sequence
      {"\xFF\xC3(", "\xEF\xBF\xBD\xEF\xBF\xBD("},        // not a unit at all
      {std::string("a\0b", 3), "a"},                     // the text ends at a unit 0
      {"\xC2\x81", "\xC2\x81"},                          // 1252 defines nothing for 0x81
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},                  // a multi-byte code page's unit
  };
  // A broken byte takes only itself: after FF and C3 have each given a replacement, the bracket is
  // still there to be read as text. A lone high surrogate likewise leaves the x after it
  // untouched.
  for (const Case& c : cases) {
    EXPECT_EQ(vgpTitleToUtf8(reinterpret_cast<const uint8_t*>(c.wire.data()), c.wire.size()),
              c.want);
  }
  EXPECT_EQ(liveTasksJson({{5, "a\"b\\c\n\x01"}}, 0),
            "{\"active\":0,\"tasks\":[{\"window\":5,\"title\":\"a\\\"b\\\\c\\u000a\\u0001\"}]}");
}

// ---- Remote control ----

TEST(LiveSessionControl, ControlFollowsPermissionRequestsAndTheLocalUser) {
  LiveSession s;
  EXPECT_FALSE(s.takeControl());  // nothing permitted yet: no request is sent
  EXPECT_FALSE(s.control().statusKnown);
  // The second byte is 0 when control is permitted and 1 when it is not; a value of 2 is refused
  // further down.
  const Bytes permitted{VGP_REMOTE_CONTROL_STATUS, 0}, refused{VGP_REMOTE_CONTROL_STATUS, 1};
  ASSERT_EQ(feed(&s, permitted), ViewerStatus::kIgnored);
  EXPECT_TRUE(s.control().permitted);
  EXPECT_TRUE(s.takeControl());
  // Control counts as held from the request on, with no answer awaited, because it is simply
  // wanted and permitted together.
  EXPECT_TRUE(s.control().inControl());
  // Says that some viewer has control, not which one. With permission still standing, this viewer
  // keeps it.
  ASSERT_EQ(feed(&s, Bytes{VGP_LOCAL_CONTROL, 1}), ViewerStatus::kIgnored);
  EXPECT_TRUE(s.control().remoteHasControl);
  EXPECT_TRUE(s.control().inControl());

  // The local user takes the keyboard and mouse back.
  ASSERT_EQ(feed(&s, Bytes{VGP_LOCAL_CONTROL, 0}), ViewerStatus::kIgnored);
  ASSERT_EQ(feed(&s, Bytes{VGP_REGAIN_LOCAL_CONTROL}), ViewerStatus::kIgnored);
  EXPECT_FALSE(s.control().inControl());
  EXPECT_EQ(s.control().regained, 1u);
  // Regaining cleared the wish for control, so there is no request to send.
  EXPECT_FALSE(s.giveBackControl());  // nothing to give back

  // No new status came in between: the local user's regaining leaves the permission in place.
  EXPECT_TRUE(s.takeControl());
  EXPECT_TRUE(s.giveBackControl());
  EXPECT_FALSE(s.control().inControl());
  EXPECT_TRUE(s.takeControl());
  ASSERT_EQ(feed(&s, refused), ViewerStatus::kIgnored);
  // The withdrawn permission alone ends control, without the viewer giving anything back.
  EXPECT_FALSE(s.control().inControl());
  EXPECT_FALSE(s.takeControl());
  // The last word on local control was 0, so no other viewer could be the cause.
  EXPECT_EQ(s.control().refusals, 0u);  // the host refused, not another viewer
}

TEST(LiveSessionControl, ARequestRefusedBecauseAnotherViewerHasControlIsCounted) {
  LiveSession s;
  ASSERT_EQ(feed(&s, Bytes{VGP_LOCAL_CONTROL, 0}), ViewerStatus::kIgnored);
  ASSERT_EQ(feed(&s, Bytes{VGP_REMOTE_CONTROL_STATUS, 0}), ViewerStatus::kIgnored);
  ASSERT_TRUE(s.takeControl());
  // Another viewer was quicker: the relay says so, the remote side first.
  ASSERT_EQ(feed(&s, Bytes{VGP_LOCAL_CONTROL, 1}), ViewerStatus::kIgnored);
  // Counted as a refusal because control was wanted and the message before had already said that
  // the remote side has it. The same status without that message counts nothing, as the test above
  // shows, so the order matters.
  ASSERT_EQ(feed(&s, Bytes{VGP_REMOTE_CONTROL_STATUS, 1}), ViewerStatus::kIgnored);
  EXPECT_FALSE(s.control().inControl());
  EXPECT_TRUE(s.control().remoteHasControl);
  EXPECT_EQ(s.control().refusals, 1u);
  EXPECT_FALSE(s.takeControl());
  // It gives control back: this viewer may take it again.
  ASSERT_EQ(feed(&s, Bytes{VGP_LOCAL_CONTROL, 0}), ViewerStatus::kIgnored);
  ASSERT_EQ(feed(&s, Bytes{VGP_REMOTE_CONTROL_STATUS, 0}), ViewerStatus::kIgnored);
  EXPECT_FALSE(s.control().remoteHasControl);
  EXPECT_TRUE(s.takeControl());
  // A running total: neither the new permission nor the new request sets it back.
  EXPECT_EQ(s.control().refusals, 1u);
}

// ---- Refusals ----

TEST(LiveSessionRefusals, BrokenMessagesChangeNothing) {
  // First puts something into each part of the state, so that a broken message which got through
  // would have something to damage.
  LiveSession s;
  ASSERT_EQ(feed(&s, gateway(16, 16, 24)), ViewerStatus::kDrawn);
  ASSERT_EQ(feed(&s, pointerStore(1, 0, 0)), ViewerStatus::kIgnored);
  const VgpTaskEntry entry{9, "keep"};
  Bytes tasks(64);
  tasks.resize(buildTaskList(tasks.data(), tasks.size(), SingleByteCodePage{}, &entry, 1));
  ASSERT_EQ(feed(&s, tasks), ViewerStatus::kIgnored);
  ASSERT_EQ(feed(&s, Bytes{VGP_REMOTE_CONTROL_STATUS, 0}), ViewerStatus::kIgnored);
  ASSERT_TRUE(s.takeControl());
  s.takeDirty();
  // A copy, since rgba() points into the session's own buffer and comparing that with itself would
  // prove nothing.
  const Bytes before(s.rgba(), s.rgba() + 16 * 16 * 4);

  Bytes badSize = pointerStore(2, 0, 0);
  badSize[6] = 16;
  Bytes cutTasks = tasks;
  // The length field still counts the lost byte, so the title runs past the end. The longer
  // variant fails later, when a byte is left after the last entry.
  cutTasks.pop_back();
  Bytes longTasks = tasks;
  longTasks.push_back('x');
  Bytes hugeCount = tasks;
  // The count sits in bytes 1 and 2, high byte first, so 1 becomes 255, more entries than the
  // message could hold.
  hugeCount[2] = 0xFF;
  const Bytes config = gateway(16, 16, 24);
  const Bytes store = pointerStore(1, 0, 0);
  // Fed one after another to the same session, so they must leave the state alone together as well
  // as singly.
  const std::vector<Bytes> broken = {
      {},
      Bytes(config.begin(), config.end() - 1),           // cut configuration
      Bytes{VGP_GATEWAY_CONFIG, 0, 16, 0, 16, 16},       // 16 bits per pixel
      Bytes{VGP_GATEWAY_CONFIG, 0xFF, 0xFF, 0, 16, 24},  // beyond the limit
      Bytes{VGP_SCREEN_DATA, 0, 1, 0, 0, 0, 0, 0, 4, 0, 4, VGP_SCREEN_NOT_SHARED, 0},
      Bytes(store.begin(), store.end() - 1),
      pointerStore(25, 0, 0),  // slot 25 holds no shape
      badSize,
      Bytes{VGP_POINTER_SHAPE, 1, 0, 26},
      Bytes{VGP_POINTER_SHAPE, 3, 0},
      Bytes{VGP_POINTER_POSITION, 0, 1, 0},
      cutTasks,
      longTasks,
      hugeCount,
      Bytes{VGP_TASK_LIST, 0, 0},  // there is no empty task list
      Bytes{VGP_ACTIVE_TASK, 0, 0, 0, 0, 1},
      Bytes{VGP_REMOTE_CONTROL_STATUS, 2},
      Bytes{VGP_LOCAL_CONTROL},
      Bytes{VGP_REGAIN_LOCAL_CONTROL, 0},
      Bytes{VGP_INPUT, 0, 0, 2, 8, 0, 0, 1, 0, 1},  // viewers send this, never receive it
      Bytes{0x99},
  };
  // A failure prints the message's bytes, since the loop itself does not say which entry was at
  // fault.
  for (const Bytes& m : broken) {
    EXPECT_FALSE(viewerAccepted(feed(&s, m))) << testing::PrintToString(m);
  }
  // Each broken message counts once, and the good ones fed before them do not count.
  EXPECT_EQ(s.refused(), broken.size());
  EXPECT_EQ(s.width(), 16);
  // Empty since the call before the loop: a refused message may not even mark an area as changed.
  EXPECT_TRUE(s.takeDirty().empty());
  EXPECT_EQ(Bytes(s.rgba(), s.rgba() + before.size()), before);
  EXPECT_EQ(s.pointer().slot(), 1);
  EXPECT_TRUE(s.pointer().visible());
  ASSERT_EQ(s.tasks().size(), 1u);
  EXPECT_EQ(s.tasks()[0].title, "keep");
  // The regain message with a byte too many would have ended control had it been taken for a good
  // one.
  EXPECT_TRUE(s.control().inControl());
}

}  // namespace
