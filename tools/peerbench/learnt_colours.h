// How a viewer with a palette (the engine at 8 bits) shows the screen's colours, learnt from its
// settled pictures beside the screen's: for each screen colour, the colour it shows for nearly
// all pixels of that colour. Colours it has not shown yet, or shows in more than one way
// (dithered), are left out: its picture is not compared there.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "change_run.h"

class LearntColours {
 public:
  void learn(const Picture& shown, const Picture& screen);
  ColourMap map() const;

 private:
  std::unordered_map<uint64_t, uint64_t> pairs_;  // screen << 32 | shown -> pixels
};
