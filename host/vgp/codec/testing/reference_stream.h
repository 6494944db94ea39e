// The encoder's second pass and the decoder written plainly, one code and one byte at a time, on
// top of the plain first pass. The library's wide loads and stores must give exactly these
// streams and exactly these decoded bytes (broken streams included): viewers in the field decode
// what the host sends, so a different but valid encoding is as wrong as a broken one.
#pragma once

#include <cstdint>
#include <vector>

#include "reference_first_pass.h"

namespace reference {

inline std::vector<std::uint8_t> rawLiteral(const std::uint8_t* in, int length) {
  std::vector<std::uint8_t> out;
  if (length <= 16) {
    out.push_back(static_cast<std::uint8_t>(0xE0 | ((length - 1) & 0x1F)));
  } else {
    out = {0xF5, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  }
  out.insert(out.end(), in, in + length);
  return out;
}

// The whole stream for an input, both passes.
inline std::vector<std::uint8_t> encode(const std::uint8_t* in, int length, int pixelSize) {
  const int S = pixelSize;
  auto px = [&](int p) -> std::uint32_t {
    return S == 1 ? in[p] : in[p] | (in[p + 1] << 8) | (in[p + 2] << 16);
  };
  const Entries entries = firstPass(in, length, pixelSize);
  std::vector<std::uint8_t> out;
  auto header = [&](int n, int shortMax, int shortCode, int longCode) {
    if (n <= shortMax) {
      out.push_back(static_cast<std::uint8_t>(shortCode | (n - 1)));
    } else {
      out.push_back(static_cast<std::uint8_t>(longCode));
      out.push_back(static_cast<std::uint8_t>(n >> 8));
      out.push_back(static_cast<std::uint8_t>(n));
    }
  };
  auto colour = [&](std::uint32_t c) {
    for (int k = 0; k < S; ++k) out.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
  };
  std::uint32_t B = S == 1 ? 0xFF : 0xFFFFFF;
  for (size_t e = 0; e + 1 < entries.size(); ++e) {
    const int start = entries[e].first;
    const int n = entries[e + 1].first - start;
    switch (entries[e].second) {
      case VGP::kRunB:
        header(n, 64, 0x00, 0xF0);
        break;
      case VGP::kRunA:
        header(n, 64, 0x40, 0xF1);
        break;
      case VGP::kLoadB:
        B = px(start);
        header(n, 32, 0x80, 0xF2);
        colour(B);
        break;
      case VGP::kLoadA:
        header(n, 32, 0xA0, 0xF3);
        colour(px(start));
        break;
      case VGP::kBitmap: {
        header(n, 32, 0xC0, 0xF4);
        const int pixels = n / S;
        for (int p = 0; p < pixels; p += 8) {
          std::uint8_t bits = 0;
          for (int k = 0; k < 8 && p + k < pixels; ++k) {
            if (px(start + (p + k) * S) == B) bits |= static_cast<std::uint8_t>(0x80 >> k);
          }
          out.push_back(bits);
        }
        break;
      }
      case VGP::kLiteral:
        if (n > 0) {
          header(n, 16, 0xE0, 0xF5);
          out.insert(out.end(), in + start, in + start + n);
        }
        break;
    }
  }
  if (static_cast<int>(out.size()) >= length) return rawLiteral(in, length);
  return out;
}

// Decodes into `out` (capacity bytes) and returns the bytes produced; bytes past those are left
// as they were.
inline int decode(const std::uint8_t* in, int length, std::uint8_t* out, int capacity,
                  int pixelSize) {
  if (in == nullptr || out == nullptr || length <= 0 || capacity <= 0) return 0;
  const int S = pixelSize;
  std::uint8_t A[3] = {0, 0, 0};
  std::uint8_t B[3] = {0xFF, 0xFF, 0xFF};
  auto whole = [&](int n) { return S * ((n + S - 1) / S); };
  int ip = 0;
  int op = 0;
  while (ip < length) {
    const int c = in[ip++];
    if (c >= 0xF6) break;
    int n;
    int op2;  // 0 run B, 1 run A, 2 load B, 3 load A, 4 bitmap, 5 literal
    if (c >= 0xF0) {
      if (length - ip < 2) break;
      n = (in[ip] << 8) | in[ip + 1];
      ip += 2;
      op2 = c - 0xF0;
    } else if (c < 0x80) {
      n = (c & 0x3F) + 1;
      op2 = c < 0x40 ? 0 : 1;
    } else if (c < 0xE0) {
      n = (c & 0x1F) + 1;
      op2 = 2 + (c - 0x80) / 0x20;
    } else {
      n = (c & 0x0F) + 1;
      op2 = 5;
    }
    const int room = capacity - op;
    if (op2 == 4) {
      const int pixels = n / S;
      const int bitBytes = (pixels + 7) / 8;
      if (pixels * S > room || length - ip < bitBytes) break;
      for (int p = 0; p < pixels; ++p) {
        const bool isB = in[ip + p / 8] & (0x80 >> (p % 8));
        for (int k = 0; k < S; ++k) out[op++] = isB ? B[k] : A[k];
      }
      ip += bitBytes;
    } else if (op2 == 5) {
      if (whole(n) > room || length - ip < n) break;
      for (int k = 0; k < n; ++k) out[op++] = in[ip++];
    } else {
      if (whole(n) > room) break;
      std::uint8_t* reg = (op2 == 0 || op2 == 2) ? B : A;
      if (op2 >= 2) {
        if (length - ip < S) break;
        for (int k = 0; k < S; ++k) reg[k] = in[ip++];
      }
      for (int k = 0; k < whole(n); ++k) out[op++] = reg[k % S];
    }
  }
  return op;
}

}  // namespace reference
