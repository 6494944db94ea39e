// One viewer's picture as the peer benchmark sees it. The viewer's own thread hands over every
// rectangle the moment it is drawn into its picture, stamped on the system clock; the main
// thread reads the picture and takes the rectangles drawn since it last looked.
// Pixels are 0x00RRGGBB, rows top to bottom, as the X server's 24-bit images hold them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};
Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);  // the bounding rectangle; an empty side is ignored

// Nanoseconds since 1970 on CLOCK_REALTIME: the change maker's clock under Wine.
int64_t nowNs();

struct DrawnRect {
  int64_t at = 0;  // when the viewer's picture held it
  Rect rect;
  std::vector<uint32_t> pixels;  // rect.w x rect.h, as drawn
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class PictureWatch {
 public:
  explicit PictureWatch(std::string name) : name_(std::move(name)) {}
  virtual ~PictureWatch() = default;
  PictureWatch(const PictureWatch&) = delete;
  PictureWatch& operator=(const PictureWatch&) = delete;

  const std::string& name() const { return name_; }
  // Bytes the connection has received so far (TCP payload, as the kernel counts it).
  virtual uint64_t bytesReceived() const = 0;
  virtual bool connected() const = 0;

  // ---- the viewer's thread ----
  void resize(int width, int height);
  // A rectangle of the viewer's picture has just been drawn; `source` holds the whole picture
  // with `stride` pixels a row, or (with rgb) 3 bytes a pixel.
  void drawn(const Rect& rect, const uint32_t* source, int stride);
  void drawnRgb(const Rect& rect, const uint8_t* rgb, int stride);

  // ---- the main thread ----
  Picture picture();
  // The picture now, and from this moment on every rectangle drawn is kept until taken.
  Picture startKeeping();
  void stopKeeping();
  std::vector<DrawnRect> takeDrawn();
  int64_t lastDrawnAt();
  uint64_t drawnCount();

 private:
  void store(DrawnRect&& drawn);

  const std::string name_;
  std::mutex lock_;
  Picture picture_;
  bool keep_ = false;
  std::vector<DrawnRect> drawn_;
  int64_t lastDrawnAt_ = 0;
  uint64_t drawnCount_ = 0;
};
