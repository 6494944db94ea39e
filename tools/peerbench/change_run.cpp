/*
 * Measures how fast viewers catch up with a change on the screen. A run starts recording each
 * viewer's rectangles, has the change made, waits for the screen to settle and takes the differing
 * area; only then can the recorded rectangles be replayed against the final pixels. Times come
 * from the stamps on the rectangles, so replaying them late costs no accuracy. Settling is the
 * unmeasured counterpart: it compares whole pictures until they match or drawing has stopped. Both
 * judge pixels through the same optional colour map.
 */
#include "change_run.h"

#include <algorithm>
#include <cstdio>

#include "png_io.h"
#include "processes.h"

namespace {

// Pictures of different sizes count as changed, while an empty rectangle compares as equal, since
// no pixel is looked at.
bool sameIn(const Picture& a, const Picture& b, const Rect& r) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = r.y; y < r.bottom(); ++y) {
    for (int x = r.x; x < r.right(); ++x) {
      if (a.at(x, y) != b.at(x, y)) return false;
    }
  }
  return true;
}

// The colour the viewer should show for a screen pixel; false when it is not compared.
bool wanted(const ColourMap& colours, uint32_t screen, uint32_t* want) {
  *want = screen;
  // Without a map every pixel is compared, against the screen's own colour. With one, the map may
  // overwrite the preset value or exclude the pixel.
  return !colours || colours(screen, want);
}

// Where `shown` differs from `screen` (as the colour map says it should show it).
Rect differingBounds(const Picture& shown, const Picture& screen, const Rect& within,
                     const ColourMap& colours = {}) {
  Rect bounds;
  // Coordinates do not correspond between pictures of different sizes, so the whole rectangle
  // counts as differing.
  if (shown.width != screen.width || shown.height != screen.height) return within;
  for (int y = within.y; y < within.bottom(); ++y) {
    for (int x = within.x; x < within.right(); ++x) {
      uint32_t want;
      if (wanted(colours, screen.at(x, y), &want) && shown.at(x, y) != want) {
        // Grows the box one pixel at a time: differences at (10, 5) and (14, 9) alone give x 10, y
        // 5, 5 wide and 5 high. With no difference it stays empty, which run() takes as no change.
        bounds = unite(bounds, {x, y, 1, 1});
      }
    }
  }
  return bounds;
}

// The full count over an area. run() needs it once per viewer as the starting value that
// Replay::apply then adjusts; settle() repeats it on the live pictures.
uint64_t countDiffering(const Picture& shown, const Picture& screen, const Rect& area,
                        const ColourMap& colours) {
  if (shown.width != screen.width || shown.height != screen.height) {
    return static_cast<uint64_t>(area.w) * area.h;
  }
  uint64_t differing = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      uint32_t want;
      // Adds 1 for a compared pixel of the wrong colour. Pixels the map excludes add 0, so they
      // can never keep a viewer from being exact.
      differing += wanted(colours, screen.at(x, y), &want) && shown.at(x, y) != want;
    }
  }
  return differing;
}

// One viewer's picture at the change, played forward rectangle by rectangle over the area.
struct Replay {
  Picture shown;
  // Compared pixels of the area where `shown` is not yet right. It must be set from `shown` before
  // the first apply(), which only adds and subtracts.
  uint64_t differing = 0;
  ViewerOutcome outcome;
  bool sameSize = true;

  void apply(const DrawnRect& d, const Picture& screen, const Rect& area, const ColourMap& colours,
             int64_t madeAt, int64_t exactFrom) {
    // Recording starts before the change, so earlier rectangles can turn up here. They still
    // update the picture below but are left out of the figures. Later ones are listed even when
    // they miss the area.
    if (d.at >= madeAt) {
      ++outcome.rects;
      outcome.drawn.push_back({(d.at - madeAt) / 1e6, d.rect});
    }
    const Rect on = intersect(d.rect, area);
    if (on.empty() || !sameSize) return;
    if (d.at >= madeAt && outcome.firstMs < 0) outcome.firstMs = (d.at - madeAt) / 1e6;
    for (int y = on.y; y < on.bottom(); ++y) {
      // The rectangle's pixels are stored row by row from its own corner. For one at (100, 50), 40
      // wide, the screen pixel (110, 52) is at 2 * 40 + 10 = 90.
      const uint32_t* from =
          d.pixels.data() + static_cast<size_t>(y - d.rect.y) * d.rect.w + (on.x - d.rect.x);
      for (int x = on.x; x < on.right(); ++x, ++from) {
        uint32_t& pixel = shown.pixels[static_cast<size_t>(y) * shown.width + x];
        uint32_t want;
        // An unchanged or uncompared pixel cannot alter the count, so it is only stored.
        if (pixel == *from || !wanted(colours, screen.at(x, y), &want)) {
          pixel = *from;
          continue;
        }
        // The pixel does change here. Right to wrong adds one, wrong to right takes one off, and
        // wrong to another wrong colour leaves the count alone: 3 differing pixels with two put
        // right and one spoilt make 2.
        if (pixel == want) ++differing;
        if (*from == want) --differing;
        pixel = *from;
      }
    }
    // Checked after a whole rectangle, and only the first such moment is kept, even if later
    // drawing spoils the picture. For a typed word the picture may match before the last key's
    // stamp, hence the floor of 0.
    if (differing == 0 && outcome.exactMs < 0) {
      outcome.exactMs = std::max(0.0, (d.at - exactFrom) / 1e6);
    }
  }
};

// Packs each pixel as red, green, blue from its low 24 bits: 0x336699 becomes 33, 66, 99. A failed
// write is only reported, so the run and its figures go on.
void writeArea(const Picture& p, const Rect& area, const std::string& path) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(area.w) * area.h * 3);
  for (int y = area.y; y < area.bottom(); ++y) {
    for (int x = area.x; x < area.right(); ++x) {
      const uint32_t v = p.at(x, y);
      rgb.insert(rgb.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v)});
    }
  }
  std::string error;
  if (!writeRgbPng(path.c_str(), area.w, area.h, rgb, &error)) {
    fprintf(stderr, "peer_bench: %s: %s\n", path.c_str(), error.c_str());
  }
}

}  // namespace

Picture ChangeRunner::stillScreen(const Picture& before, const Rect& within, int maxMs) {
  // A window's new pixels reach the X server as its program flushes them, in one go or several:
  // the screen counts as changed once nothing has been drawn for a while.
  constexpr int kStillMs = 150;
  const int64_t until = nowNs() + int64_t{maxMs} * 1000000;
  for (;;) {
    const bool still = screen_.waitUntilStill(kStillMs, maxMs, true);
    Picture now = screen_.grab();
    // Stillness alone is not enough: the window must also differ from `before`, or the change may
    // not have been drawn yet. The time limit is tested only after a wait, so the call can last
    // longer than maxMs.
    if (!still || !sameIn(now, before, within) || nowNs() > until) return now;
    screen_.forgetDamage();  // drawn elsewhere, or not yet: wait for more
  }
}

ChangeOutcome ChangeRunner::run(const std::string& change, int index,
                                const std::vector<FollowedViewer>& viewers,
                                const std::function<ChangeReply()>& make) {
  ChangeOutcome out;
  out.change = change;
  out.run = index;
  const Picture before = screen_.grab();
  std::vector<Replay> replays(viewers.size());
  std::vector<uint64_t> bytesBefore(viewers.size());
  for (size_t i = 0; i < viewers.size(); ++i) {
    // Keeping starts before make(), so that even an immediate update is recorded on top of the
    // picture returned here.
    replays[i].shown = viewers[i].watch->startKeeping();
    replays[i].outcome.viewer = viewers[i].watch->name();
    bytesBefore[i] = viewers[i].watch->bytesReceived();
  }
  // Every return after keeping has started has to go through this.
  auto stopKeeping = [&] {
    for (const FollowedViewer& v : viewers) v.watch->stopKeeping();
  };
  screen_.forgetDamage();
  const ChangeReply reply = make();
  if (!reply.ok) {
    out.problem = "the change maker failed: " + reply.text;
    stopKeeping();
    return out;
  }
  out.madeAt = reply.at;
  // A reply without a last key stamp leaves lastAt at 0 or below, and exact times then count from
  // the change itself.
  out.exactFrom = reply.lastAt > 0 ? reply.lastAt : reply.at;
  out.tookUs = reply.tookUs;
  const Rect screenRect{0, 0, before.width, before.height};
  // A window can reach past the screen's edge, where the pictures have no pixels.
  const Rect within = intersect(reply.window, screenRect);
  const Picture after = stillScreen(before, within, 2000);
  out.area = differingBounds(before, after, within);
  if (out.area.empty()) {
    out.problem = "the screen did not change";
    stopKeeping();
    return out;
  }
  out.made = true;
  for (size_t i = 0; i < viewers.size(); ++i) {
    Replay& r = replays[i];
    r.sameSize = r.shown.width == after.width && r.shown.height == after.height;
    // Counts on the picture from before the change, not the live one: the rectangles drawn since
    // are still to be replayed.
    r.differing = countDiffering(r.shown, after, out.area, viewers[i].colours);
  }
  const int64_t arrivalDeadline = out.madeAt + int64_t{arrivalTimeoutMs_} * 1000000;
  const int64_t deadline = out.madeAt + int64_t{exactTimeoutMs_} * 1000000;
  // True once every viewer is exact, or has shown nothing of the change in time.
  auto playNew = [&] {
    bool done = true;
    const int64_t now = nowNs();
    for (size_t i = 0; i < viewers.size(); ++i) {
      for (const DrawnRect& d : viewers[i].watch->takeDrawn()) {
        replays[i].apply(d, after, out.area, viewers[i].colours, out.madeAt, out.exactFrom);
      }
      const ViewerOutcome& o = replays[i].outcome;
      // A viewer that has begun to show the change is waited for until it is exact or the longer
      // deadline ends the loop below.
      done = done && (o.exactMs >= 0 || (o.firstMs < 0 && now > arrivalDeadline));
    }
    return done;
  };
  while (!playNew() && nowNs() < deadline) sleepMs(2);
  // The rest of what each viewer draws for this change still counts in its bytes.
  const int64_t quietUntil = nowNs() + 2000000000;
  for (;;) {
    playNew();
    int64_t last = 0;
    for (const FollowedViewer& v : viewers) last = std::max(last, v.watch->lastDrawnAt());
    if (nowNs() - last >= int64_t{quietMs_} * 1000000 || nowNs() > quietUntil) break;
    sleepMs(10);
  }
  for (size_t i = 0; i < viewers.size(); ++i) {
    ViewerOutcome& o = replays[i].outcome;
    // The limits are tested again because the quiet period keeps replaying: a viewer may become
    // exact there, after its time was up. firstMs keeps its value on a time-out, exactMs does not.
    o.timedOut = o.exactMs < 0 || o.exactMs > exactTimeoutMs_ || o.firstMs < 0 ||
                 o.firstMs > arrivalTimeoutMs_;
    if (o.timedOut) o.exactMs = -1;
    if (o.timedOut && !dumpPrefix_.empty() && replays[i].sameSize) {
      std::string name = dumpPrefix_ + "-" + std::to_string(index) + "-" + o.viewer;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      writeArea(replays[i].shown, out.area, name + "-shown.png");
      writeArea(after, out.area, name + "-screen.png");
    }
    o.bytes = viewers[i].watch->bytesReceived() - bytesBefore[i];
    o.differingAtEnd = replays[i].differing;
    out.viewers.push_back(o);
  }
  stopKeeping();
  return out;
}

std::string ChangeRunner::settle(const std::vector<FollowedViewer>& viewers, int maxMs,
                                 Picture* stillScreen) {
  const int64_t started = nowNs();
  const int64_t until = started + int64_t{maxMs} * 1000000;
  screen_.waitUntilStill(300, maxMs);
  const Picture screen = screen_.grab();
  const Rect whole{0, 0, screen.width, screen.height};
  // Starts at 1 so that no viewer is taken as matching before its first comparison.
  std::vector<uint64_t> differing(viewers.size(), 1);
  for (;;) {
    bool done = true;
    for (size_t i = 0; i < viewers.size(); ++i) {
      // A match is final for a viewer without a map. One with a map is counted again each round,
      // as it must also fall quiet.
      if (differing[i] == 0 && !viewers[i].colours) continue;
      differing[i] = countDiffering(viewers[i].watch->picture(), screen, whole, viewers[i].colours);
      // One that has stopped drawing for this long will not draw the rest.
      constexpr int64_t kQuietNs = 2500000000;
      // The second test gives a viewer that was already idle at the call the same 2.5 s to start
      // drawing.
      const bool quiet =
          nowNs() - viewers[i].watch->lastDrawnAt() > kQuietNs && nowNs() - started > kQuietNs;
      done = done && (quiet || (differing[i] == 0 && !viewers[i].colours));
    }
    if (done || nowNs() > until) break;
    sleepMs(100);
  }
  if (stillScreen) *stillScreen = screen;
  std::string problems;
  for (size_t i = 0; i < viewers.size(); ++i) {
    if (differing[i] == 0) continue;
    const Rect r = differingBounds(viewers[i].watch->picture(), screen, whole, viewers[i].colours);
    problems += (problems.empty() ? "" : ", ") + viewers[i].watch->name() + " differs in " +
                std::to_string(differing[i]) + " pixels within (" + std::to_string(r.x) + ", " +
                std::to_string(r.y) + ") " + std::to_string(r.w) + "x" + std::to_string(r.h);
  }
  return problems;
}
