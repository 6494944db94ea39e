// The pointer tracker's ticks against a scripted platform: which messages the viewers get when,
// what the platform is asked, and that every shape opened is closed and every input attachment
// undone.
#include "pointer_tracker_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vgp_messages.h"

namespace {

using pointer_reads::BitmapSize;
using pointer_reads::CursorHandle;
using pointer_reads::Point;
using pointer_reads::ShapeHeader;
using pointer_reads::ShapeOpen;
using pointer_reads::WindowHandle;
using Packet = std::vector<uint8_t>;

CursorHandle cursor(int i) {
  return reinterpret_cast<CursorHandle>(static_cast<uintptr_t>(0x1000 + 16 * i));
}
WindowHandle window(int i) {
  return reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(0x9000 + 16 * i));
}

struct Shape {
  ShapeOpen open = ShapeOpen::kOpened;
  bool hasColour = true;
  BitmapSize mask{32, 32};
  BitmapSize colour{32, 32};
  bool sizeReadable = true;
  bool pixelsReadable = true;
  uint32_t hotX = 3, hotY = 4;
};

// The platform as the reader shows it, and what the tracker asked of it.
class ScriptedReader : public HostedPointerReader {
 public:
  // What the platform shows.
  bool extended = true;
  bool readable = true;
  Point point{200, 200};
  CursorHandle current = cursor(0);
  WindowHandle capture = nullptr;
  bool captureFails = false;
  WindowHandle under = window(1);
  WindowHandle console = nullptr;
  std::map<CursorHandle, Shape> shapes;
  uint32_t now = 1000000;
  int error = 0;

  // What was asked.
  int captureChecks = 0;
  int opens = 0;
  int openShapes = 0;  // opened and not yet closed
  int attachments = 0;
  std::vector<WindowHandle> attachedTo;

  bool hasExtendedQueries() const override { return extended; }
  uint32_t nowMs() override { return now; }
  int lastError() const override { return error; }
  pointer_reads::Reading readPointer() override {
    pointer_reads::Reading reading;
    reading.valid = readable;
    reading.point = point;
    if (extended && readable) {
      reading.haveCursor = true;
      reading.cursor = current;
    }
    return reading;
  }
  WindowHandle checkMouseCapture(bool* failed) override {
    ++captureChecks;
    if (!extended) ++attachments;  // to the foreground thread
    *failed = captureFails;
    return captureFails ? nullptr : capture;
  }
  WindowHandle windowFromPoint(Point) override { return under; }
  void attachNonCapturedThreadID(WindowHandle underPointer) override {
    EXPECT_FALSE(extended);
    attachedTo.push_back(underPointer);
    if (attachments == 0) ++attachments;
  }
  CursorHandle fetchCursorHandle() override {
    EXPECT_TRUE(!extended || attachments == 0);
    return current;
  }
  void detachInput() override { attachments = 0; }
  bool isConsoleWindow(WindowHandle w) override { return w == console; }
  ShapeOpen openShape(CursorHandle c, ShapeHeader* header) override {
    EXPECT_EQ(openShapes, 0) << "a shape left open";
    ++opens;
    const Shape& shape = shapes[c];
    if (shape.open != ShapeOpen::kOpened) return shape.open;
    ++openShapes;
    open_ = c;
    header->hasColour = shape.hasColour;
    header->hotX = shape.hotX;
    header->hotY = shape.hotY;
    return ShapeOpen::kOpened;
  }
  bool readMaskSize(BitmapSize* size) override {
    EXPECT_EQ(openShapes, 1);
    *size = shapes[open_].mask;
    return shapes[open_].sizeReadable;
  }
  bool readColourSize(BitmapSize* size) override {
    EXPECT_EQ(openShapes, 1);
    *size = shapes[open_].colour;
    return shapes[open_].sizeReadable;
  }
  bool readShapePixels(uint8_t* pixels) override {
    EXPECT_EQ(openShapes, 1);
    // Each shape's pixels carry its handle's low byte, so the viewers' copy tells them apart.
    for (size_t i = 0; i < kVgpPointerPixelsLength; ++i) {
      pixels[i] = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(open_) + i);
    }
    return shapes[open_].pixelsReadable;
  }
  void closeShape() override {
    if (openShapes > 0) --openShapes;
  }

 private:
  CursorHandle open_ = nullptr;
};

// The engine's side: a pool of send buffers and the messages queued.
class RecordingServices : public PointerTrackerServices {
 public:
  bool buffersFree = true;
  Point origin{0, 0};  // the virtual screen's origin on the screen
  int hostedRight = 800, hostedBottom = 600;
  std::vector<WindowHandle> trackedTasks;
  std::vector<Packet> sent;
  std::vector<std::pair<int, int>> reports;  // code, site
  int lent = 0;

  uint8_t* fetchSendBuffer(int size) override {
    if (!buffersFree) return nullptr;
    ++lent;
    buffers_.emplace_back(static_cast<size_t>(size), 0xEE);
    return buffers_.back().data();
  }
  void sendVGP(uint8_t** area, int length) override {
    --lent;
    ASSERT_FALSE(buffers_.empty());
    Packet& buffer = buffers_.back();
    EXPECT_EQ(*area, buffer.data());
    ASSERT_LE(static_cast<size_t>(length), buffer.size());
    if (length > 0) sent.emplace_back(buffer.begin(), buffer.begin() + length);
    buffers_.pop_back();
    *area = nullptr;
  }
  bool isWindowTaskTracked(WindowHandle w) override {
    for (WindowHandle t : trackedTasks) {
      if (t == w) return true;
    }
    return false;
  }
  bool isPointInHostedRegion(int x, int y) override {
    return x >= 0 && y >= 0 && x < hostedRight && y < hostedBottom;
  }
  Point toViewer(Point p) override { return {p.x - origin.x, p.y - origin.y}; }
  void reportError(int code, int site) override { reports.emplace_back(code, site); }

  // The messages of one type queued since they were last taken.
  std::vector<Packet> take(uint8_t type) {
    std::vector<Packet> found, others;
    for (Packet& p : sent) (p[0] == type ? found : others).push_back(std::move(p));
    sent = std::move(others);
    return found;
  }

 private:
  std::deque<Packet> buffers_;
};

Packet position(int x, int y) {
  return {VGP_POINTER_POSITION, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x),
          static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y)};
}
Packet show(int slot) {
  return {VGP_POINTER_SHAPE, VGP_POINTER_SHOW, 0, static_cast<uint8_t>(slot)};
}
const Packet kHidden = {VGP_POINTER_SHAPE, VGP_POINTER_HIDE, 0};

class PointerTrackerCoreTest : public ::testing::Test {
 protected:
  void tick() {
    core_.timerCallback();
    EXPECT_EQ(reader_.openShapes, 0) << "a shape's bitmaps were kept";
    EXPECT_EQ(reader_.attachments, 0) << "an input attachment was not undone";
    EXPECT_EQ(services_.lent, 0) << "a send buffer was kept";
  }
  // The shape messages of one tick.
  std::vector<Packet> shapesOfTick() {
    services_.sent.clear();
    tick();
    return services_.take(VGP_POINTER_SHAPE);
  }
  // One tick's only shape message: its slot when it stored a shape, else -1.
  int storedSlot() {
    std::vector<Packet> shapes = shapesOfTick();
    if (shapes.size() != 1 || shapes[0].size() != kVgpPointerStoreLength) return -1;
    return shapes[0][3];
  }

  ScriptedReader reader_;
  RecordingServices services_;
  PointerTrackerCore core_{reader_, services_, 0x250};
};

TEST_F(PointerTrackerCoreTest, PositionsGoOutWhenThePointerMovesAndAreRetriedWithoutABuffer) {
  services_.origin = {-100, 0};  // a monitor left of the primary one
  reader_.point = {50, 20};
  tick();
  EXPECT_EQ(services_.take(VGP_POINTER_POSITION), (std::vector<Packet>{position(150, 20)}));
  tick();
  EXPECT_TRUE(services_.take(VGP_POINTER_POSITION).empty()) << "the pointer stood still";

  // Left of the virtual screen: the viewers get 0.
  reader_.point = {-105, 10};
  tick();
  EXPECT_EQ(services_.take(VGP_POINTER_POSITION), (std::vector<Packet>{position(0, 10)}));

  reader_.point = {300, 40};
  services_.buffersFree = false;
  tick();
  EXPECT_TRUE(services_.take(VGP_POINTER_POSITION).empty());
  services_.buffersFree = true;
  tick();
  EXPECT_EQ(services_.take(VGP_POINTER_POSITION), (std::vector<Packet>{position(400, 40)}));

  // Unreadable: reported with the platform's code, nothing sent, and no shape looked at.
  reader_.readable = false;
  reader_.error = 5;
  const int opens = reader_.opens;
  reader_.current = cursor(7);
  services_.sent.clear();
  tick();
  EXPECT_TRUE(services_.sent.empty());
  EXPECT_EQ(services_.reports,
            (std::vector<std::pair<int, int>>{{5, PointerTrackerCore::kSitePositionMoves}}));
  EXPECT_EQ(reader_.opens, opens);

  // After sharing stops, the next session's viewers are told the position again.
  reader_.readable = true;
  tick();
  services_.sent.clear();
  core_.notifyHostingStopped();
  tick();
  EXPECT_EQ(services_.take(VGP_POINTER_POSITION), (std::vector<Packet>{position(400, 40)}));
}

TEST_F(PointerTrackerCoreTest, ShapesTravelOnceThenByTheirSlotUntilTheSlotIsReused) {
  reader_.current = cursor(0);
  std::vector<Packet> shapes = shapesOfTick();
  ASSERT_EQ(shapes.size(), 1u);
  const Packet& store = shapes[0];
  ASSERT_EQ(store.size(), kVgpPointerStoreLength);
  EXPECT_EQ(store[1], VGP_POINTER_STORE);
  EXPECT_EQ(store[3], 0);  // slot
  EXPECT_EQ(store[4], 3);  // hot spot
  EXPECT_EQ(store[5], 4);
  EXPECT_EQ(store[8], 0x00);  // the reader's pixels
  EXPECT_EQ(store[9], 0x01);
  EXPECT_TRUE(shapesOfTick().empty()) << "unchanged";

  // 24 more shapes fill the slots; the first comes back by its slot.
  for (int i = 1; i < 25; ++i) {
    reader_.current = cursor(i);
    EXPECT_EQ(storedSlot(), i);
  }
  reader_.current = cursor(0);
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(0)}));
  // The 26th shape takes the oldest slot: the first one is no longer known and goes out in full
  // again, to the next oldest slot.
  reader_.current = cursor(25);
  EXPECT_EQ(storedSlot(), 0);
  reader_.current = cursor(0);
  EXPECT_EQ(storedSlot(), 1);
  reader_.current = cursor(2);
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(2)}));
  EXPECT_EQ(core_.cache().filledCount(), 25);

  // A new session starts with no shape known.
  core_.notifyHostingStopped();
  EXPECT_EQ(core_.cache().filledCount(), 0);
  EXPECT_EQ(storedSlot(), 0);
  EXPECT_TRUE(services_.reports.empty());
}

TEST_F(PointerTrackerCoreTest, HiddenUnsupportedAndOutsideTheSharedArea) {
  reader_.current = cursor(1);
  ASSERT_EQ(storedSlot(), 0);
  reader_.current = nullptr;
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{kHidden}));
  EXPECT_TRUE(shapesOfTick().empty());

  // A 48 x 48 pointer and a monochrome one of 32 x 32 mask rows: the viewers' default pointer,
  // no slot taken.
  reader_.shapes[cursor(2)].mask = {48, 48};
  reader_.shapes[cursor(2)].colour = {48, 48};
  reader_.shapes[cursor(3)].hasColour = false;
  for (int c : {2, 3}) {
    reader_.current = cursor(c);
    EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(kVgpNoSharedPointer)})) << c;
  }
  EXPECT_EQ(core_.cache().filledCount(), 1);

  // Out of the shared area: one default-pointer message, none while it stays out, even as the
  // shape changes there.
  reader_.current = cursor(1);
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(0)}));
  reader_.point = {900, 100};
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(kVgpNoSharedPointer)}));
  reader_.point = {910, 120};
  reader_.current = cursor(4);
  EXPECT_TRUE(shapesOfTick().empty());
  // Back with the shape the viewers had before leaving: named again.
  reader_.point = {200, 200};
  reader_.current = cursor(1);
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(0)}));
}

TEST_F(PointerTrackerCoreTest, NoShapeForHalfASecondAfterMouseInput) {
  reader_.current = cursor(1);
  ASSERT_EQ(storedSlot(), 0);
  core_.setLastClickTime();
  reader_.current = cursor(2);
  reader_.point = {210, 200};
  reader_.now += PointerTrackerCore::kQuietAfterClickMs - 1;
  EXPECT_TRUE(shapesOfTick().empty());
  EXPECT_FALSE(services_.take(VGP_POINTER_POSITION).empty()) << "positions go on meanwhile";
  reader_.now += 1;
  EXPECT_EQ(storedSlot(), 1);
}

TEST_F(PointerTrackerCoreTest, AWindowHoldingTheCaptureDecidesByItsTask) {
  reader_.current = cursor(1);
  ASSERT_EQ(storedSlot(), 0);
  // The capture window's task is not shared: nothing, even over the shared area.
  reader_.capture = window(5);
  reader_.current = cursor(2);
  EXPECT_TRUE(shapesOfTick().empty());
  // Its task is shared: the shape goes out, even outside the shared area.
  services_.trackedTasks.push_back(window(5));
  reader_.point = {900, 700};
  EXPECT_EQ(storedSlot(), 1);
  // A failed capture query is reported; the check goes on without a capture window.
  reader_.capture = nullptr;
  reader_.captureFails = true;
  reader_.error = 1400;
  reader_.point = {300, 300};
  reader_.current = cursor(3);
  EXPECT_EQ(storedSlot(), 2);
  EXPECT_EQ(services_.reports,
            (std::vector<std::pair<int, int>>{{1400, PointerTrackerCore::kSiteCaptureQuery}}));
}

TEST_F(PointerTrackerCoreTest, FailedShapeReads) {
  struct Case {
    const char* name;
    Shape shape;
    std::vector<Packet> sent;
    int reportSite;  // 0: none
    bool lookedAtAgain;
  } cases[] = {
      {"invalid handle", Shape{ShapeOpen::kInvalidHandle}, {}, 0, false},
      {"icon information", Shape{ShapeOpen::kFailed}, {}, PointerTrackerCore::kSiteIconInfo, false},
      {"bitmap sizes",
       Shape{.sizeReadable = false},
       {show(kVgpNoSharedPointer)},
       PointerTrackerCore::kSiteBitmapQuery,
       false},
      {"pixels",
       Shape{.pixelsReadable = false},
       {show(kVgpNoSharedPointer)},
       PointerTrackerCore::kSiteMaskRead,
       false},
  };
  int handle = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.reports.clear();
    reader_.error = 77;
    reader_.current = cursor(++handle);
    reader_.shapes[reader_.current] = c.shape;
    const int opens = reader_.opens;
    EXPECT_EQ(shapesOfTick(), c.sent);
    if (c.reportSite == 0) {
      EXPECT_TRUE(services_.reports.empty());
    } else {
      EXPECT_EQ(services_.reports, (std::vector<std::pair<int, int>>{{77, c.reportSite}}));
    }
    // The same handle again: not asked about again (the viewers know all they can).
    reader_.point.x ^= 1;
    EXPECT_TRUE(shapesOfTick().empty());
    EXPECT_EQ(reader_.opens, opens + 1);
  }
  // None of them took a slot.
  EXPECT_EQ(core_.cache().filledCount(), 0);
  reader_.current = cursor(1);
  EXPECT_EQ(storedSlot(), 0);
}

TEST_F(PointerTrackerCoreTest, AShapeWithoutABufferIsLookedAtAgainOnTheNextTick) {
  reader_.current = cursor(1);
  ASSERT_EQ(storedSlot(), 0);
  reader_.current = cursor(2);
  services_.buffersFree = false;
  tick();
  EXPECT_EQ(core_.cache().filledCount(), 1) << "no slot is taken for a shape not sent";
  tick();
  services_.buffersFree = true;
  EXPECT_EQ(storedSlot(), 1);

  // Leaving the shared area while starved: the default pointer follows once buffers come back.
  services_.buffersFree = false;
  reader_.point = {900, 100};
  tick();
  services_.buffersFree = true;
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(kVgpNoSharedPointer)}));
}

TEST_F(PointerTrackerCoreTest, AStillPointerIsNotLookedAtAgainUntilTheSharedAreaChanges) {
  reader_.current = cursor(1);
  ASSERT_EQ(storedSlot(), 0);
  const int checks = reader_.captureChecks;
  tick();
  tick();
  EXPECT_EQ(reader_.captureChecks, checks) << "same handle, same place";
  // The shared area shrinks under the still pointer.
  services_.hostedRight = 100;
  core_.notifyHostedRegionChanged();
  EXPECT_EQ(shapesOfTick(), (std::vector<Packet>{show(kVgpNoSharedPointer)}));
  EXPECT_EQ(reader_.captureChecks, checks + 1);
  // Mouse input also makes the next check complete.
  core_.setLastClickTime();
  reader_.now += PointerTrackerCore::kQuietAfterClickMs;
  tick();
  EXPECT_EQ(reader_.captureChecks, checks + 2);
}

// Without the extended queries: the handle is read attached to the input of the thread under
// the pointer (unless a window holds the capture), every tick, and a console window's shape is
// not looked at on the platform versions that need it.
TEST(PointerTrackerCoreFallback, AttachesToTheWindowUnderThePointerAndSkipsConsoles) {
  struct Case {
    int osVersion;
    bool consoleSkipped;
  } cases[] = {{0x200, true}, {0x24F, true}, {0x180, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osVersion);
    ScriptedReader reader;
    reader.extended = false;
    RecordingServices services;
    PointerTrackerCore core(reader, services, c.osVersion);
    reader.current = cursor(1);
    core.timerCallback();
    EXPECT_EQ(reader.attachments, 0);
    EXPECT_EQ(reader.attachedTo, (std::vector<WindowHandle>{window(1)}));
    EXPECT_EQ(services.take(VGP_POINTER_SHAPE).size(), 1u);
    core.timerCallback();
    EXPECT_EQ(reader.captureChecks, 2) << "without the handle in hand, every tick looks";

    // A window holding the capture: no attachment to the window under the pointer.
    reader.capture = window(2);
    services.trackedTasks.push_back(window(2));
    reader.current = cursor(2);
    core.timerCallback();
    EXPECT_EQ(reader.attachedTo.size(), 2u);
    EXPECT_EQ(services.take(VGP_POINTER_SHAPE).size(), 1u);

    reader.capture = nullptr;
    reader.under = reader.console = window(3);
    reader.current = cursor(3);
    core.timerCallback();
    EXPECT_EQ(services.take(VGP_POINTER_SHAPE).empty(), c.consoleSkipped);
    EXPECT_EQ(reader.openShapes, 0);
    EXPECT_EQ(reader.attachments, 0);
  }
}

}  // namespace
