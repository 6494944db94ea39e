/*
 * Learns which colour a viewer shows for each screen colour by counting pixel pairs over pictures
 * of equal size.
 */
#include "learnt_colours.h"

#include <memory>

namespace {

// A colour counts as learnt when this share of its pixels shows one colour.
constexpr double kAgreement = 0.98;

}  // namespace

void LearntColours::learn(const Picture& shown, const Picture& screen) {
  if (shown.width != screen.width || shown.height != screen.height) return;
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    // Screen colour in the high half, shown colour in the low: 0x112233 shown as 0x102030 counts
    // under 0x0011223300102030.
    ++pairs_[(uint64_t{screen.pixels[i]} << 32) | shown.pixels[i]];
  }
}

ColourMap LearntColours::map() const {
  struct Best {
    uint32_t shown = 0;
    uint64_t pixels = 0, total = 0;
  };
  std::unordered_map<uint32_t, Best> best;
  for (const auto& [pair, pixels] : pairs_) {
    Best& b = best[static_cast<uint32_t>(pair >> 32)];
    b.total += pixels;
    if (pixels > b.pixels) {
      b.pixels = pixels;
      b.shown = static_cast<uint32_t>(pair);
    }
  }
  auto learnt = std::make_shared<std::unordered_map<uint32_t, uint32_t>>();
  for (const auto& [screen, b] : best) {
    // With 100 pixels of a screen colour, 98 showing one colour are enough and 97 are not.
    if (static_cast<double>(b.pixels) >= kAgreement * static_cast<double>(b.total)) {
      (*learnt)[screen] = b.shown;
    }
  }
  // The shared table keeps the map valid after this object is gone, unaffected by later learn()
  // calls.
  return [learnt](uint32_t screen, uint32_t* shown) {
    const auto found = learnt->find(screen);
    if (found == learnt->end()) return false;
    *shown = found->second;
    return true;
  };
}
