// A viewer of our own: plays the messages a host sends to its viewers into a picture, as a
// viewer would show it. It keeps the configured screen size and depth, the palette, a 24-bit RGB
// picture and, per pixel, whether it shows shared pixels or an obscured or not-shared area (both
// drawn hatched in grey, in two patterns). Every message is checked whole before anything is
// drawn: a refused message leaves the picture exactly as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen_data.h"
#include "viewer_status.h"

struct ViewerRgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const ViewerRgb&, const ViewerRgb&) = default;
};

enum class ViewerPixelState : uint8_t {
  kNotShared,  // never shared, or announced as not shared any more
  kShared,     // shows pixel data the host sent
  kObscured,   // shared, but hidden on the host by a window that is not shared
};

// How a viewer draws the areas it has no pixels for: diagonal lines every 8 pixels, anchored to
// the screen so that neighbouring rectangles join up; the two kinds lean different ways.
ViewerRgb viewerHatchColour(ViewerPixelState state, int x, int y);

struct ViewerLimits {
  // A configuration larger than this is refused. Clamped to 1..kViewerLargestSide.
  int maxWidth = 8192;
  int maxHeight = 8192;
  // Decoded pixel data of one message is kept for drawing up to this many bytes; the rest is
  // decoded a second time when drawn, so a message of huge runs cannot take unbounded memory.
  size_t keptDecodedBytes = size_t{64} << 20;
};
// Keeps width x height x 3 within an int, which the decoders count in.
inline constexpr int kViewerLargestSide = 16384;

struct ViewerCounts {
  uint64_t messages = 0;
  uint64_t drawn = 0;
  uint64_t ignored = 0;
  uint64_t refused = 0;
  std::array<uint64_t, 256> byType{};  // accepted messages, by type byte
  uint64_t pixelRects = 0;
  uint64_t obscuredRects = 0;
  uint64_t notSharedRects = 0;
};

class ViewerPicture {
 public:
  explicit ViewerPicture(ViewerLimits limits = {});

  // One whole message, type byte first.
  [[nodiscard]] ViewerStatus feed(const uint8_t* message, size_t length);

  // False before the first configuration and after one of 0 x 0 (hosting stopped).
  bool hasPicture() const { return width_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Of the last configuration (8 or 24); 0 before the first.
  int bitsPerPixel() const { return bitsPerPixel_; }
  bool hasPalette() const { return hasPalette_; }
  ViewerRgb paletteEntry(uint8_t index) const { return palette_[index]; }

  // The drawn colour; black outside the picture.
  ViewerRgb pixel(int x, int y) const;
  // kNotShared outside the picture.
  ViewerPixelState state(int x, int y) const;
  // Rows top to bottom, each pixel red, green, blue, no padding: width x height x 3 bytes.
  const std::vector<uint8_t>& rgb() const { return rgb_; }
  const ViewerCounts& counts() const { return counts_; }

 private:
  ViewerStatus dispatch(const uint8_t* message, size_t length);
  ViewerStatus configure(const uint8_t* message, size_t length);
  ViewerStatus takePalette(const uint8_t* message, size_t length);
  ViewerStatus drawScreenData(const uint8_t* message, size_t length);
  ViewerStatus checkPixelEntry(const ScreenDataEntry& entry) const;
  void resize(int width, int height);
  void fillArea(const ScreenDataEntry& entry);
  void drawPixels(const ScreenDataEntry& entry, const uint8_t* data);

  ViewerLimits limits_;
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  bool hasPalette_ = false;
  std::array<ViewerRgb, kVgpPaletteEntries> palette_{};
  std::vector<uint8_t> rgb_;
  std::vector<ViewerPixelState> states_;
  ViewerCounts counts_;
  // Work areas kept between messages.
  std::vector<ScreenDataEntry> entries_;
  std::vector<uint8_t> decoded_;
  std::vector<size_t> decodedAt_;
};
