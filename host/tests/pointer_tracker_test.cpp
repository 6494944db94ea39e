// The pointer tracker with the engine linked in: positions and shapes as the viewers receive
// them, for real pointers shown over a shared window of this process (cursor handles are per
// process under Wine, and the shape read is the foreground thread's).
#include <gtest/gtest.h>

#include <atomic>

#include "input_test_support.h"
#include "screen/hosted_mouse_pointer.h"
#include "transport/outbound_queue.h"
#include "vgp/vgp_messages.h"

namespace inputtest {
namespace {

using Packet = HostDriver::Packet;

constexpr UINT kApplyCursor = WM_APP + 7;
std::atomic<HCURSOR> currentCursor{nullptr};

LRESULT CALLBACK pointerWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_SETCURSOR || message == kApplyCursor) {
    SetCursor(currentCursor.load());
    return TRUE;
  }
  return DefWindowProcA(window, message, first, second);
}

// A colour pointer: top half drawn (AND 0), bottom half screen-dependent (AND 1); left half red,
// right half black.
win::ScopedCursor colourCursor(int side, uint8_t blue) {
  std::vector<uint32_t> colour(static_cast<size_t>(side) * side);
  std::vector<uint8_t> mask(static_cast<size_t>(side / 8 + (side / 8) % 2) * side, 0);
  const size_t maskRow = mask.size() / side;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) colour[y * side + x] = x < side / 2 ? 0x00FF0000u | blue : 0;
    if (y >= side / 2) std::fill_n(mask.begin() + y * maskRow, maskRow, 0xFF);
  }
  win::ScopedBitmap colourBitmap(CreateBitmap(side, side, 1, 32, colour.data()));
  win::ScopedBitmap maskBitmap(CreateBitmap(side, side, 1, 1, mask.data()));
  ICONINFO info{FALSE, 3, 4, maskBitmap.get(), colourBitmap.get()};
  return win::ScopedCursor(CreateIconIndirect(&info));
}

// A monochrome pointer: AND as above; XOR set in the left half.
win::ScopedCursor monochromeCursor() {
  uint8_t andBits[32 * 4], xorBits[32 * 4];
  for (int y = 0; y < 32; ++y) {
    for (int b = 0; b < 4; ++b) {
      andBits[y * 4 + b] = y < 16 ? 0x00 : 0xFF;
      xorBits[y * 4 + b] = b < 2 ? 0xFF : 0x00;
    }
  }
  return win::ScopedCursor(CreateCursor(GetModuleHandleA(nullptr), 5, 6, 32, 32, andBits, xorBits));
}

class PointerTrackerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    static ATOM atom = [] {
      WNDCLASSA c{};
      c.lpfnWndProc = pointerWindowProc;
      c.hInstance = GetModuleHandleA(nullptr);
      c.lpszClassName = "PellixPointerWindow";
      return RegisterClassA(&c);
    }();
    (void)atom;
    WindowOptions options;
    options.className = "PellixPointerWindow";
    options.title = "pointer";
    options.style = WS_POPUP | WS_VISIBLE;
    options.rect = kWindow;
    window_ = windowThread_.create(options);
    windows_.push_back(window_);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(window_);
    ASSERT_TRUE(host()->shareApp(window_, true));
    ASSERT_TRUE(waitUntil(3000, [&] {
      CoordinatorLock lock;
      return pHC->isPointInHostedRegion(200, 200);
    }));
  }
  void TearDown() override {
    currentCursor = nullptr;
    EngineFixture::TearDown();
  }
  void show(HCURSOR cursor) {
    currentCursor = cursor;
    SendMessageA(window_, kApplyCursor, 0, 0);
  }
  // The next shape message after those seen so far, within ms.
  Packet nextShape(DWORD ms = 1500) {
    Packet found;
    waitUntil(ms, [&] {
      std::vector<Packet> shapes = received(VGP_POINTER_SHAPE);
      if (shapes.size() <= seenShapes_) return false;
      found = shapes[seenShapes_++];
      return true;
    });
    return found;
  }
  void skipShapes() {
    Sleep(300);
    seenShapes_ = received(VGP_POINTER_SHAPE).size();
  }
  static constexpr RECT kWindow = {100, 100, 400, 300};
  HWND window_ = nullptr;
  size_t seenShapes_ = 0;
};

const uint8_t* pixel(const Packet& store, int x, int y) {
  return store.data() + 8 + (y * 32 + x) * 4;
}

struct Pixel {
  int x, y;
  uint8_t b, g, r, m;
};

void expectPixels(const Packet& store, const std::vector<Pixel>& pixels) {
  for (const Pixel& p : pixels) {
    const uint8_t* at = pixel(store, p.x, p.y);
    EXPECT_EQ((std::vector<int>{at[0], at[1], at[2], at[3]}),
              (std::vector<int>{p.b, p.g, p.r, p.m}))
        << p.x << "," << p.y;
  }
}

TEST_F(PointerTrackerTest, PositionsAreSentWhenThePointerMoves) {
  {
    CoordinatorLock lock;
    EXPECT_EQ(coordinatorParts().outputManager()->mousePointer().timerPeriod(), 121);
  }
  struct Case {
    int x, y, sentX, sentY;
  } cases[] = {{150, 160, 150, 160}, {-5, 10, 0, 10}, {390, 290, 390, 290}};
  for (const Case& c : cases) {
    SetCursorPos(c.x, c.y);
    Packet expected = {VGP_POINTER_POSITION, static_cast<uint8_t>(c.sentX >> 8),
                       static_cast<uint8_t>(c.sentX), static_cast<uint8_t>(c.sentY >> 8),
                       static_cast<uint8_t>(c.sentY)};
    EXPECT_TRUE(waitUntil(1500,
                          [&] {
                            std::vector<Packet> moves = received(VGP_POINTER_POSITION);
                            return !moves.empty() && moves.back() == expected;
                          }))
        << c.x << "," << c.y;
  }
  // A still pointer sends nothing more.
  Sleep(200);
  size_t count = received(VGP_POINTER_POSITION).size();
  Sleep(400);
  EXPECT_EQ(received(VGP_POINTER_POSITION).size(), count);
}

TEST_F(PointerTrackerTest, ShapesTravelOnceThenByTheirSlot) {
  win::ScopedCursor first = colourCursor(32, 0x20);
  win::ScopedCursor second = monochromeCursor();
  SetCursorPos(200, 200);
  show(first.get());
  skipShapes();
  // A fresh shape: kind 2 with all its pixels.
  show(second.get());
  Packet store = nextShape();
  ASSERT_EQ(store.size(), kVgpPointerStoreLength);
  EXPECT_EQ(store[1], VGP_POINTER_STORE);
  const uint8_t slot = store[3];
  EXPECT_LT(slot, 25);
  EXPECT_EQ(store[4], 5);  // hot spot
  EXPECT_EQ(store[5], 6);
  EXPECT_EQ(store[6], 32);
  // Monochrome: XOR set gives colour-table entry 1 (white); the mask byte follows AND and XOR.
  expectPixels(store, {{5, 5, 255, 255, 255, 255},
                       {20, 5, 0, 0, 0, 255},
                       {5, 20, 255, 255, 255, 1},
                       {20, 20, 0, 0, 0, 0}});
  // Seen again: kind 1 with the slot it was stored in.
  show(first.get());
  Packet again = nextShape();
  ASSERT_EQ(again.size(), kVgpPointerShowLength);
  EXPECT_EQ(again[1], VGP_POINTER_SHOW);
  show(second.get());
  again = nextShape();
  ASSERT_EQ(again.size(), kVgpPointerShowLength);
  EXPECT_EQ(again[3], slot);

  // After sharing stops and starts, every shape goes in full again.
  {
    CoordinatorLock lock;
    HostedMousePointer& pointer = coordinatorParts().outputManager()->mousePointer();
    pointer.notifyHostingStopped();
    EXPECT_EQ(pointer.cache().filledCount(), 0);
    pointer.notifyHostingStarted();
  }
  Packet full = nextShape();
  EXPECT_EQ(full.size(), kVgpPointerStoreLength);
}

TEST_F(PointerTrackerTest, ColourPixelsAndUnsupportedAndHiddenPointers) {
  win::ScopedCursor colour = colourCursor(32, 0x40);
  win::ScopedCursor large = colourCursor(48, 0x40);
  SetCursorPos(210, 210);
  show(nullptr);
  skipShapes();
  show(colour.get());
  Packet store = nextShape();
  ASSERT_EQ(store.size(), kVgpPointerStoreLength);
  expectPixels(store, {{5, 5, 0x40, 0, 255, 255},
                       {20, 5, 0, 0, 0, 255},
                       {5, 20, 0x40, 0, 255, 1},
                       {20, 20, 0, 0, 0, 0}});
  // 48 x 48: the viewers' default pointer.
  show(large.get());
  EXPECT_EQ(nextShape(), (Packet{VGP_POINTER_SHAPE, VGP_POINTER_SHOW, 0, 25}));
  // Hidden: a 3-byte message.
  show(nullptr);
  EXPECT_EQ(nextShape(), (Packet{VGP_POINTER_SHAPE, VGP_POINTER_HIDE, 0}));
}

TEST_F(PointerTrackerTest, LeavingTheSharedAreaAndTheQuietTimeAfterMouseInput) {
  win::ScopedCursor colour = colourCursor(32, 0x60);
  win::ScopedCursor other = colourCursor(32, 0x61);
  SetCursorPos(220, 220);
  show(colour.get());
  skipShapes();
  // Out of the shared area: one default-pointer message, and none while it stays out.
  SetCursorPos(600, 500);
  EXPECT_EQ(nextShape(), (Packet{VGP_POINTER_SHAPE, VGP_POINTER_SHOW, 0, 25}));
  SetCursorPos(610, 520);
  EXPECT_TRUE(nextShape(600).empty());

  // Back over the window, right after mouse input: no shape for 500 ms, then it comes. The
  // input is noticed first (and given time to be handled), so that a pointer check already
  // under way cannot see the pointer back over the window before the engine knows of the input.
  HWND engine;
  {
    CoordinatorLock lock;
    engine = pHC->getHwnd();
  }
  const DWORD clicked = GetTickCount();
  PostMessageA(engine, HCM_LOCAL_MOUSE, 0, MAKELPARAM(230, 230));
  Sleep(50);
  SetCursorPos(230, 230);
  show(other.get());
  Packet shape = nextShape(1500);
  ASSERT_FALSE(shape.empty());
  EXPECT_GE(GetTickCount() - clicked, 450u);
}

// Holds every send buffer of the engine's pool while it lives, as a client that stopped pulling
// leaves it: every fetch, urgent or not, is refused.
class StarvedPool {
 public:
  StarvedPool() {
    CoordinatorLock lock;
    OutboundQueue& queue = coordinatorParts().queue();
    for (int size : {static_cast<int>(kVgpPointerStoreLength), 16}) {
      while (uint8_t* area = queue.fetchVGPSendBuffer(size, nullptr, true)) held_.push_back(area);
    }
  }
  ~StarvedPool() {
    CoordinatorLock lock;
    for (uint8_t* area : held_) coordinatorParts().queue().sendVGP(&area, 0);
  }
  StarvedPool(const StarvedPool&) = delete;
  StarvedPool& operator=(const StarvedPool&) = delete;

 private:
  std::vector<uint8_t*> held_;
};

// A slot the viewers are told to show must have been stored by a shape message before.
void expectEveryShownSlotStored(const std::vector<Packet>& shapes) {
  bool stored[25] = {};
  for (const Packet& p : shapes) {
    if (p.size() == kVgpPointerStoreLength && p[1] == VGP_POINTER_STORE && p[3] < 25) {
      stored[p[3]] = true;
    } else if (p.size() == kVgpPointerShowLength && p[1] == VGP_POINTER_SHOW && p[3] < 25) {
      EXPECT_TRUE(stored[p[3]]) << "slot " << int(p[3]) << " shown before it was stored";
    }
  }
}

TEST_F(PointerTrackerTest, AShapeRefusedABufferIsSentOnceBuffersComeBack) {
  win::ScopedCursor first = colourCursor(32, 0x80);
  win::ScopedCursor second = colourCursor(32, 0x81);
  SetCursorPos(250, 250);
  show(first.get());
  ASSERT_EQ(nextShape().size(), kVgpPointerStoreLength);
  {
    // A new shape while no buffer can be had: nothing goes out, and nothing is taken as sent.
    StarvedPool starved;
    show(second.get());
    Sleep(500);
  }
  Packet store = nextShape();
  ASSERT_EQ(store.size(), kVgpPointerStoreLength) << "the new shape never reached the viewers";
  const uint8_t slot = store[3];
  show(first.get());
  ASSERT_EQ(nextShape().size(), kVgpPointerShowLength);
  show(second.get());
  EXPECT_EQ(nextShape(), (Packet{VGP_POINTER_SHAPE, VGP_POINTER_SHOW, 0, slot}));

  // Leaving the shared area while starved: the default pointer follows once buffers come back.
  {
    StarvedPool starved;
    SetCursorPos(600, 500);
    Sleep(500);
  }
  EXPECT_EQ(nextShape(), (Packet{VGP_POINTER_SHAPE, VGP_POINTER_SHOW, 0, 25}));
  expectEveryShownSlotStored(received(VGP_POINTER_SHAPE));
}

TEST_F(PointerTrackerTest, AStillPointerNoticesTheSharedAreaChanging) {
  win::ScopedCursor colour = colourCursor(32, 0x70);
  // The pointer away from where the other window comes (a test before may have left it there):
  // created under the pointer, that window would take the foreground, whose pointer is the one
  // the platform reports.
  SetCursorPos(240, 240);
  WindowOptions options;
  options.title = "stays shared";
  options.style = WS_POPUP | WS_VISIBLE;
  options.rect = {600, 450, 700, 550};
  // A task of its own (a window on another thread), so that sharing goes on without window_.
  WindowThread otherThread;
  HWND other = otherThread.create(options);
  ASSERT_TRUE(host()->shareApp(other, false));
  SetForegroundWindow(window_);
  show(colour.get());
  skipShapes();
  // The window under the still pointer stops being shared: the viewers get their default pointer.
  host()->unshareApp(window_);
  EXPECT_EQ(nextShape(2000), (Packet{VGP_POINTER_SHAPE, VGP_POINTER_SHOW, 0, 25}));
  host()->unshareApp(other);
  otherThread.destroy(other);
}

TEST(PointerCacheTest, SlotsAreReusedOldestFirst) {
  HostedMousePointerCache cache;
  auto handle = [](int i) { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x1000 + i)); };
  int slot = -1;
  for (int i = 0; i < 25; ++i) {
    cache.cacheCursor(handle(i), &slot);
    EXPECT_EQ(slot, i);
  }
  EXPECT_EQ(cache.filledCount(), 25);
  EXPECT_TRUE(cache.isCursorCached(handle(7), &slot));
  EXPECT_EQ(slot, 7);
  // The 26th shape takes slot 0: the first one is no longer known and would be sent in full.
  cache.cacheCursor(handle(25), &slot);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(cache.filledCount(), 25);
  EXPECT_FALSE(cache.isCursorCached(handle(0), &slot));
  EXPECT_TRUE(cache.isCursorCached(handle(25), &slot));
  EXPECT_EQ(slot, 0);
  cache.clear();
  EXPECT_FALSE(cache.isCursorCached(handle(25), &slot));
}

}  // namespace
}  // namespace inputtest
