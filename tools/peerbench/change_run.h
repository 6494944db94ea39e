// One change, followed on every connected viewer at once: the screen before, the change made by
// the change maker, the screen after it (the X display's pixels once they stop changing), the
// changed area (the bounding rectangle of the pixels that differ), then every viewer's drawn
// rectangles played again from its picture at the change onto that area:
//   first update  the first rectangle drawn after the change that touches the area
//   exact         the first moment its picture equals the screen over the whole area (for a
//                 word typed key by key: counted from its last key)
// A viewer with no update touching the area within 5 s, or not exact within 20 s (a full repaint
// at 8 bits in 4 KB messages takes several seconds), counts as a time-out. A viewer with a palette
// (the engine at 8 bits) cannot equal the screen: it is held to the screen as its palette shows
// it (see learnt_colours.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "picture_watch.h"
#include "screen_grab.h"
#include "wine_programs.h"

struct ViewerOutcome {
  std::string viewer;
  double firstMs = -1;  // -1: none
  double exactMs = -1;  // -1: never within the time-out
  bool timedOut = false;
  uint64_t bytes = 0;           // received from just before the change until the run ended
  uint64_t rects = 0;           // rectangles drawn in that time
  uint64_t differingAtEnd = 0;  // area pixels still differing when the run ended
  struct Drawn {
    double ms;  // after the change
    Rect rect;
  };
  std::vector<Drawn> drawn;  // every rectangle drawn from the change on
};

struct ChangeOutcome {
  std::string change;
  int run = 0;
  bool made = false;  // the change maker made it and the screen showed it
  std::string problem;
  int64_t madeAt = 0;
  int64_t exactFrom = 0;  // where exact times count from: madeAt, or the last typed key
  int64_t tookUs = 0;
  Rect area;
  std::vector<ViewerOutcome> viewers;
};

// The colour a viewer shows for a screen colour; false when there is no telling (the pixel is
// then not compared).
using ColourMap = std::function<bool(uint32_t screen, uint32_t* shown)>;

struct FollowedViewer {
  PictureWatch* watch = nullptr;
  ColourMap colours;  // empty: the screen's own colours
};

class ChangeRunner {
 public:
  ChangeRunner(ScreenGrab& screen, int arrivalTimeoutMs, int exactTimeoutMs, int quietMs)
      : screen_(screen),
        arrivalTimeoutMs_(arrivalTimeoutMs),
        exactTimeoutMs_(exactTimeoutMs),
        quietMs_(quietMs) {}

  // Makes the change through `make` and follows every viewer until each shows it exactly (or
  // times out) and all are quiet.
  ChangeOutcome run(const std::string& change, int index,
                    const std::vector<FollowedViewer>& viewers,
                    const std::function<ChangeReply()>& make);
  // After a change that is not measured: waits until the screen is still and every viewer shows
  // it (or has stopped drawing for a while; a viewer with a colour map must stop drawing in any
  // case: the engine at 8 bits pauses for over a second between bursts), at most maxMs. Returns the
  // viewers that do not show it, with the number of pixels they differ in; *screen is the still
  // screen.
  std::string settle(const std::vector<FollowedViewer>& viewers, int maxMs,
                     Picture* screen = nullptr);
  // Where a timed-out viewer's picture of the area and the screen's are written as PNG files
  // (PREFIX-RUN-VIEWER-shown.png and -screen.png); nothing is written while empty.
  void dumpTimeOutsTo(const std::string& prefix) { dumpPrefix_ = prefix; }

 private:
  Picture stillScreen(const Picture& before, const Rect& within, int maxMs);

  ScreenGrab& screen_;
  const int arrivalTimeoutMs_;
  const int exactTimeoutMs_;
  const int quietMs_;
  std::string dumpPrefix_;
};
