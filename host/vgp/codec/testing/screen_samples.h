// Synthetic screen pictures for the codec's tests and benchmark: what the output manager grabs,
// as rows of pixels with no padding, one byte per pixel (palette indices) or three (blue, green,
// red). Deterministic for a given seed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace screen_samples {

enum class Kind {
  kText,    // dark glyph strokes on a plain light background
  kChrome,  // a caption bar with a gradient, 3D borders, buttons and flat faces
  kPhoto,   // smooth shading with noise: almost no equal neighbours
  kSolid,   // large flat areas with a few rectangles of other colours
};

inline const char* name(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "text";
    case Kind::kChrome:
      return "chrome";
    case Kind::kPhoto:
      return "photo";
    case Kind::kSolid:
      return "solid";
  }
  return "?";
}

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

class Picture {
 public:
  Picture(int width, int height, int bytesPerPixel)
      : width_(width),
        height_(height),
        bpp_(bytesPerPixel),
        bytes_(static_cast<size_t>(width) * height * bytesPerPixel) {}

  // colour is a palette index for one byte per pixel, else 0xRRGGBB.
  void set(int x, int y, std::uint32_t colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = &bytes_[(static_cast<size_t>(y) * width_ + x) * bpp_];
    if (bpp_ == 1) {
      p[0] = static_cast<std::uint8_t>(colour);
    } else {
      p[0] = static_cast<std::uint8_t>(colour);
      p[1] = static_cast<std::uint8_t>(colour >> 8);
      p[2] = static_cast<std::uint8_t>(colour >> 16);
    }
  }
  void fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) set(x, y, colour);
    }
  }
  int width() const { return width_; }
  int height() const { return height_; }
  bool palette() const { return bpp_ == 1; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

  // A colour by its parts; on a palette display the nearest entry of a 6x6x6 colour cube.
  std::uint32_t rgb(int r, int g, int b) const {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    if (bpp_ == 1) return 16 + 36 * ((r + 25) / 51) + 6 * ((g + 25) / 51) + (b + 25) / 51;
    return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
  }

 private:
  int width_;
  int height_;
  int bpp_;
  std::vector<std::uint8_t> bytes_;
};

inline void drawText(Picture& pic, Random& rnd, int x0, int y0, int x1, int y1, std::uint32_t ink) {
  const int lineHeight = 14;
  for (int top = y0 + 2; top + 11 <= y1; top += lineHeight) {
    int x = x0 + 4;
    while (x + 8 <= x1 - 4) {
      if (rnd.below(6) == 0) {  // a space between words
        x += 5;
        continue;
      }
      const int w = 4 + rnd.below(4);
      const int ascent = rnd.below(3) == 0 ? 0 : 3;
      // A glyph: a few vertical and horizontal strokes in its cell.
      for (int stroke = 0; stroke < 3; ++stroke) {
        if (rnd.below(2)) {
          const int sx = x + rnd.below(w);
          for (int y = top + ascent; y < top + 10; ++y) pic.set(sx, y, ink);
        } else {
          const int sy = top + ascent + rnd.below(10 - ascent);
          for (int xx = x; xx < x + w; ++xx) pic.set(xx, sy, ink);
        }
      }
      x += w + 1;
    }
  }
}

inline std::vector<std::uint8_t> make(Kind kind, int bytesPerPixel, int width, int height,
                                      std::uint32_t seed = 1) {
  Picture pic(width, height, bytesPerPixel);
  Random rnd(seed);
  switch (kind) {
    case Kind::kText: {
      pic.fill(0, 0, width, height, pic.rgb(255, 255, 255));
      drawText(pic, rnd, 0, 0, width, height, pic.rgb(0, 0, 0));
      break;
    }
    case Kind::kChrome: {
      const std::uint32_t face = pic.rgb(212, 208, 200);
      pic.fill(0, 0, width, height, face);
      // Caption: a gradient from dark to light blue, with its title in white.
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c =
            pic.rgb(10 + 160 * x / width, 36 + 130 * x / width, 106 + 100 * x / width);
        pic.fill(x, 0, x + 1, std::min(height, 18), c);
      }
      drawText(pic, rnd, 0, 2, width / 2, 18, pic.rgb(255, 255, 255));
      // Borders and raised buttons along a toolbar, then an edit field.
      pic.fill(0, 18, width, 19, pic.rgb(255, 255, 255));
      for (int x = 4; x + 24 < width; x += 28) {
        pic.fill(x, 22, x + 24, 23, pic.rgb(255, 255, 255));
        pic.fill(x, 45, x + 24, 46, pic.rgb(128, 128, 128));
        pic.fill(x + 6, 28, x + 18, 40, pic.rgb(rnd.below(256), rnd.below(256), 0));
      }
      pic.fill(4, 50, width - 4, height - 4, pic.rgb(255, 255, 255));
      pic.fill(4, 50, width - 4, 51, pic.rgb(64, 64, 64));
      drawText(pic, rnd, 6, 52, width - 6, height - 6, pic.rgb(0, 0, 0));
      break;
    }
    case Kind::kPhoto: {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const int base = (x * 3 + y * 2) % 256;
          pic.set(x, y,
                  pic.rgb(base + rnd.below(48) - 24, 255 - base + rnd.below(48) - 24,
                          (x ^ y) % 256 + rnd.below(48) - 24));
        }
      }
      break;
    }
    case Kind::kSolid: {
      pic.fill(0, 0, width, height, pic.rgb(0, 128, 128));
      for (int k = 0; k < 6; ++k) {
        const int x = rnd.below(width);
        const int y = rnd.below(height);
        pic.fill(x, y, x + 20 + rnd.below(200), y + 10 + rnd.below(60),
                 pic.rgb(rnd.below(256), rnd.below(256), rnd.below(256)));
      }
      break;
    }
  }
  return pic.take();
}

}  // namespace screen_samples
