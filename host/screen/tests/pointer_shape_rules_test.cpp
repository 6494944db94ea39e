// The pointer tracker's rules without a platform: slots named only once their shape was queued,
// the wrap-around of the 25 slots, leaving the shared area, which bitmaps the viewers' form
// carries, the masks' pixels and the tick period.
#include "pointer_shape_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using Handle = const void*;
using State = PointerShapeState<Handle>;
using Change = State::Change;

Handle cursor(int i) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

// The message a change calls for: its kind and slot.
struct Message {
  int kind, slot;
  bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* out) {
  *out << "kind " << m.kind << " slot " << m.slot;
}
Message message(const Change& change) {
  return Message{change.kind, change.slot};
}

// One look at a supported cursor over the shared area, as the tracker makes it.
bool look(State& state, Handle c, Change* change) {
  *change = Change{};
  state.enterSharedArea();
  if (!state.cursorChange(c, change)) return false;
  if (c) state.chooseSlot(change);
  return true;
}

TEST(PointerShapeRules, ASlotIsNamedOnlyOnceItsShapeWasQueued) {
  State state;
  Change change;
  ASSERT_TRUE(look(state, cursor(0), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindStore, 0}));
  // No buffer: nothing is claimed, and the next look sends the shape in full again.
  ASSERT_TRUE(look(state, cursor(0), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindStore, 0}));
  EXPECT_EQ(state.cache().filledCount(), 0);
  state.claim(change);
  EXPECT_EQ(state.cache().filledCount(), 1);
  EXPECT_FALSE(look(state, cursor(0), &change)) << "the viewers know this shape";

  ASSERT_TRUE(look(state, cursor(1), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindStore, 1}));
  state.claim(change);
  ASSERT_TRUE(look(state, cursor(0), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindShow, 0}));
  EXPECT_FALSE(change.storesCursor);
  state.claim(change);
  EXPECT_EQ(state.cache().filledCount(), 2);

  // A hidden pointer, then hidden still: one message.
  ASSERT_TRUE(look(state, nullptr, &change));
  EXPECT_EQ(change.kind, pointer_shape::kKindHidden);
  state.claim(change);
  EXPECT_FALSE(look(state, nullptr, &change));
}

TEST(PointerShapeRules, TheTwentySixthShapeTakesTheOldestSlot) {
  State state;
  Change change;
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(look(state, cursor(i), &change));
    EXPECT_EQ(change.slot, i);
    state.claim(change);
  }
  EXPECT_EQ(state.cache().filledCount(), 25);
  ASSERT_TRUE(look(state, cursor(25), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindStore, 0}));
  state.claim(change);
  EXPECT_EQ(state.cache().filledCount(), 25);
  // The first shape lost its slot: it goes out in full again, to the next oldest slot.
  ASSERT_TRUE(look(state, cursor(0), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindStore, 1}));
  state.claim(change);
  ASSERT_TRUE(look(state, cursor(25), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindShow, 0}));

  state.reset();
  EXPECT_EQ(state.cache().filledCount(), 0);
  EXPECT_EQ(state.cache().nextSlot(), 0);
  ASSERT_TRUE(look(state, cursor(25), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindStore, 0}));
}

TEST(PointerShapeRules, LeavingTheSharedAreaIsToldOnce) {
  State state;
  Change change;
  EXPECT_FALSE(state.leaveSharedArea(&change)) << "never over the area";
  ASSERT_TRUE(look(state, cursor(3), &change));
  state.claim(change);
  change = Change{};
  ASSERT_TRUE(state.leaveSharedArea(&change));
  EXPECT_TRUE(change.leavesSharedArea);
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindShow, pointer_shape::kDefaultSlot}));
  EXPECT_FALSE(change.setsCursor);
  // Unsent (no buffer): still due on the next look.
  change = Change{};
  EXPECT_TRUE(state.leaveSharedArea(&change));
  state.claim(change);
  EXPECT_FALSE(state.leaveSharedArea(&change));
  // Back over the area with the same cursor: the viewers show their default, so it is named.
  ASSERT_TRUE(look(state, cursor(3), &change));
  EXPECT_EQ(message(change), (Message{pointer_shape::kKindShow, 0}));
  // A pointer that could not be read counts as not over the area.
  state.claim(change);
  state.lostPointer();
  EXPECT_FALSE(state.leaveSharedArea(&change));
}

TEST(PointerShapeRules, AnUnsupportedOrUnreadableCursorIsLookedAtOnce) {
  State state;
  Change change;
  state.enterSharedArea();
  // Unsupported: the default pointer, no slot taken.
  ASSERT_TRUE(state.cursorChange(cursor(1), &change));
  EXPECT_EQ(change.slot, pointer_shape::kDefaultSlot);
  state.claim(change);
  EXPECT_EQ(state.cache().filledCount(), 0);
  change = Change{};
  EXPECT_FALSE(state.cursorChange(cursor(1), &change));
  // No icon information: nothing sent, nothing asked again for the same handle.
  change = Change{};
  ASSERT_TRUE(state.cursorChange(cursor(2), &change));
  state.lookedAt(cursor(2));
  EXPECT_FALSE(state.cursorChange(cursor(2), &change));
}

TEST(PointerShapeRules, SupportedBitmaps) {
  struct Case {
    int maskWidth, maskHeight;
    bool colour;
    int colourWidth, colourHeight;
    bool supported;
  } cases[] = {{32, 64, false, 0, 0, true},   {32, 32, false, 0, 0, false},
               {48, 96, false, 0, 0, false},  {32, 32, true, 32, 32, true},
               {32, 64, true, 32, 32, false}, {32, 32, true, 48, 32, false},
               {32, 32, true, 32, 48, false}, {64, 32, true, 32, 32, false},
               {0, 0, false, 0, 0, false},    {-32, -64, false, 0, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(pointer_shape::isSupported(c.maskWidth, c.maskHeight, c.colour, c.colourWidth,
                                         c.colourHeight),
              c.supported)
        << c.maskWidth << "x" << c.maskHeight << (c.colour ? " colour " : " mono ") << c.colourWidth
        << "x" << c.colourHeight;
  }
}

void setBit(std::vector<uint8_t>& rows, int row, int column) {
  rows[static_cast<size_t>(row * pointer_shape::kMaskRowBytes + column / 8)] |=
      static_cast<uint8_t>(0x80 >> (column % 8));
}

TEST(PointerShapeRules, MasksBecomeTheViewersPixels) {
  constexpr int kSide = pointer_shape::kSide;
  const uint8_t maskColours[2][3] = {{1, 2, 3}, {201, 202, 203}};
  std::vector<uint8_t> pixels(pointer_shape::kPixelsLength);
  auto pixel = [&](int row, int column) {
    return &pixels[static_cast<size_t>((row * kSide + column) * 4)];
  };

  // Monochrome: AND rows over XOR rows. (and, xor) at four corners.
  std::vector<uint8_t> mono(static_cast<size_t>(2 * kSide * pointer_shape::kMaskRowBytes));
  setBit(mono, 0, 31);                               // and=1 xor=0: transparent
  setBit(mono, 31, 0), setBit(mono, kSide + 31, 0);  // and=1 xor=1: inverts
  setBit(mono, kSide + 31, 31);                      // and=0 xor=1: white
  pointer_shape::toViewerPixels(mono.data(), nullptr, maskColours, true, pixels.data());
  EXPECT_EQ(std::vector<uint8_t>(pixel(0, 0), pixel(0, 0) + 4),
            (std::vector<uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(pixel(0, 31)[3], 0);
  EXPECT_EQ(std::vector<uint8_t>(pixel(31, 0), pixel(31, 0) + 4),
            (std::vector<uint8_t>{201, 202, 203, 1}));
  EXPECT_EQ(std::vector<uint8_t>(pixel(31, 31), pixel(31, 31) + 4),
            (std::vector<uint8_t>{201, 202, 203, 255}));

  // Colour: the AND mask alone, over 24-bit rows.
  std::vector<uint8_t> mask(static_cast<size_t>(kSide * pointer_shape::kMaskRowBytes));
  std::vector<uint8_t> colour(static_cast<size_t>(kSide * pointer_shape::kColourRowBytes));
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>(i % 251);
  colour[0] = colour[1] = colour[2] = 0;  // (0, 0) black
  setBit(mask, 0, 0);                     // ... over a set AND bit: transparent
  setBit(mask, 31, 31);                   // a colour over a set AND bit: inverts
  pointer_shape::toViewerPixels(mask.data(), colour.data(), maskColours, false, pixels.data());
  EXPECT_EQ(std::vector<uint8_t>(pixel(0, 0), pixel(0, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  const uint8_t* last = &colour[static_cast<size_t>(31 * pointer_shape::kColourRowBytes + 31 * 3)];
  EXPECT_EQ(std::vector<uint8_t>(pixel(31, 31), pixel(31, 31) + 4),
            (std::vector<uint8_t>{last[0], last[1], last[2], 1}));
  EXPECT_EQ(pixel(5, 7)[3], 255);
  EXPECT_EQ(pixel(5, 7)[0],
            colour[static_cast<size_t>(5 * pointer_shape::kColourRowBytes + 7 * 3)]);
}

TEST(PointerShapeRules, TimerPeriod) {
  constexpr int kBase = 250000;
  struct Case {
    int figure, period;
  } cases[] = {{1, 1000}, {10, 121},  {100, 15}, {1000, 1},
               {0, 1000}, {-5, 1000}, {5000, 1}, {2147483647, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(pointer_shape::timerPeriod(c.figure, kBase), c.period) << c.figure;
  }
}

}  // namespace
