// The encoder's first pass written plainly, one pixel at a time, step by step as the format's
// description words it. The real first pass skips and compares whole words; tests and the fuzzer
// hold the two against each other, since a different but valid split would still round-trip.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vgp_codec.h"
#include "vgp_codec_builds.h"

namespace reference {

// (position, kind) pairs, the end entry included.
using Entries = std::vector<std::pair<int, std::uint8_t>>;

// Walks the input with two colour registers, A and B, and records where each literal, run or
// bitmap starts. At the top of the loop the last entry is a literal, so pixels passed over one by
// one need no entry. With 3-byte pixels length has to be a multiple of 3, or px would read past
// the end.
inline Entries firstPass(const std::uint8_t* in, int length, int pixelSize) {
  const int S = pixelSize;
  auto px = [&](int p) -> std::uint32_t {
    return S == 1 ? in[p] : in[p] | (in[p + 1] << 8) | (in[p + 2] << 16);
  };
  Entries entries = {{0, VGP::kLiteral}};
  std::uint32_t A = 0, B = S == 1 ? 0xFF : 0xFFFFFF;
  bool lastRunUsedB = false;
  auto loadB = [&](std::uint32_t c, int at) {
    entries.push_back({at, c == B ? VGP::kRunB : VGP::kLoadB});
    B = c;
    lastRunUsedB = true;
  };
  auto loadA = [&](std::uint32_t c, int at) {
    entries.push_back({at, c == A ? VGP::kRunA : VGP::kLoadA});
    A = c;
    lastRunUsedB = false;
  };
  int pos = 0;
  while (pos < length - 3) {
    const bool run =
        S == 1 ? in[pos] == in[pos + 1] && in[pos] == in[pos + 2] && in[pos] == in[pos + 3]
               : px(pos) == px(pos + 3);
    if (run) {
      const std::uint32_t c = px(pos);
      // A colour already in a register reuses it; a new one goes to the register not loaded last.
      // The first new colour goes to B, the next to A.
      if (c == A || (c != B && lastRunUsedB)) {
        loadA(c, pos);
      } else {
        loadB(c, pos);
      }
      if (S == 1) {
        pos += 4;
        while (pos < length - 3 && in[pos] == c && in[pos + 1] == c && in[pos + 2] == c &&
               in[pos + 3] == c) {
          pos += 4;
        }
        while (pos < length && in[pos] == c) pos += 1;
      } else {
        pos += 6;
        while (pos < length && px(pos) == c) pos += 3;
      }
      entries.push_back({pos, VGP::kLiteral});
      continue;
    }
    const int s = pos;
    const std::uint32_t m = px(s);
    // Needs no length check: the run test failed, so a differing pixel comes at pos + 3 at the
    // latest.
    int g = s + S;
    while (px(g) == m) g += S;
    const std::uint32_t d = px(g);
    int i = g + S;
    while (i < length) {
      const std::uint32_t v = px(i);
      if (v != m && v != d) break;
      // Nine equal bytes end the two-colour span, so that a run can take over.
      if (S == 1 && i < length - 9) {
        bool nineEqual = true;
        for (int k = 1; k <= 8; ++k) nineEqual = nineEqual && in[i + k] == in[i];
        if (nineEqual) break;
      }
      i += S;
    }
    // The span needs at least 16 pixels, which is 16 bytes or 48.
    if (i - s > (S == 1 ? 15 : 45)) {
      int start;
      // m goes to B and d to A, unless a register already holding one of them calls for the
      // reverse. With A = 0 and B = 0xFF, 16 bytes of 5 7 5 7 give load B at 0, load A at 1,
      // bitmap at 2 and literal at 16.
      if ((m == B && d == A) || (m == A && d == B)) {
        start = s;
      } else if (m == B || d == A || (m != A && m != B && d != A && d != B)) {
        loadB(m, s);
        start = g;
        if (d != A) {
          loadA(d, g);
          start = g + S;
        }
      } else {
        loadA(m, s);
        start = g;
        if (d != B) {
          loadB(d, g);
          start = g + S;
        }
      }
      entries.push_back({start, VGP::kBitmap});
      if (start != i) entries.push_back({i, VGP::kLiteral});
      // The pixel that ended the span stays in the literal without a run test. If the input ended
      // the span, pos passes length and both the loop and the tail check stop.
      pos = i + S;
      continue;
    }
    pos += S;
  }
  // Ten bytes without a run leave the loop at 7, giving literals at 0 and 7 and the end at 10.
  // With three bytes pos is still 0, where a literal already stands.
  if (pos < length && entries.back().first != pos) entries.push_back({pos, VGP::kLiteral});
  entries.push_back({length, VGP::kEnd});
  return entries;
}

// The library's first pass in the same shape, or empty when it refused the input.
inline Entries libraryFirstPass(const std::uint8_t* in, int length, int pixelSize,
                                const vgp_builds::Kernels* build = nullptr) {
  const int capacity = pixelSize == 1 ? VGP::entryCapacity(length) : VGP::entryCapacity24(length);
  std::vector<std::uint16_t> positions(static_cast<size_t>(capacity));
  std::vector<std::uint8_t> kinds(static_cast<size_t>(capacity));
  int count;
  if (build != nullptr) {
    count = pixelSize == 1 ? build->firstPass8(in, length, positions.data(), kinds.data())
                           : build->firstPass24(in, length, positions.data(), kinds.data());
  } else {
    count = pixelSize == 1
                ? VGP::compressToInternalForm(in, length, positions.data(), kinds.data())
                : VGP::compressToInternalForm24(in, length, positions.data(), kinds.data());
  }
  Entries entries;
  // count is the index of the end entry, so the loop includes it.
  for (int e = 0; e <= count && count != VGP::kRefused; ++e) {
    entries.push_back({positions[e], kinds[e]});
  }
  return entries;
}

}  // namespace reference
