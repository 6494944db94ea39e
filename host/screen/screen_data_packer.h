// Packs VGP_ScreenData messages from the output manager's four pending regions: not shared, newly
// obscured, newly hosted, changed (in that order). Region kinds go out as bare rectangles; pixel
// kinds carry their pixels, compressed or raw, split into row bands that fit the message and,
// where a single row would not fit even an empty message, into vertical strips. Whatever does
// not fit goes back into its region and stays pending. Platform-free: the regions and the pixels
// are reached through the small interfaces below. Application thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "scan_core.h"

// A region the packer drains: each rectangle handed out is removed; rectangles added during a
// drain stay for the next one.
class PackRegion {
 public:
  virtual ~PackRegion() = default;
  virtual bool isEmpty() const = 0;
  virtual bool removeRectFirst(ScanRect* out) = 0;
  virtual bool removeRectNext(ScanRect* out) = 0;
  virtual void removeRectEnd() = 0;
  virtual void addRect(const ScanRect& rect) = 0;
};

// Where the pixels of a pixel rectangle come from.
class PackPixels {
 public:
  virtual ~PackPixels() = default;
  // The rows of rect are about to be grabbed, band after band.
  virtual void expectGrabs(const ScanRect& rect) = 0;
  // Writes rect's pixels into buffer, rows top-down, each padded to 4 bytes; false when they
  // could not be read (the rectangle then stays pending).
  virtual bool grab(const ScanRect& rect, uint8_t* buffer) = 0;
};

// One of the regions a message is packed from, its entry kind and whether it has news.
struct PackSource {
  PackRegion* region = nullptr;
  uint8_t kind = 0;
  bool* pending = nullptr;
};

class ScreenDataPacker {
 public:
  static constexpr int kSmallRest = 200;   // a message with this little room left is closed
  static constexpr int kRestFraction = 7;  // ... or with less than a seventh of it left
  static constexpr int kRowsPerStrip = 8;  // rows of a strip that fit an empty message

  // bufferSize: the largest grab in bytes of padded rows ("Buffer"); compress: whether pixels
  // are compressed. Without memory for the compressor's work areas pixels go out raw.
  void configure(int bufferSize, bool compress);
  bool compressing() const { return compress_; }
  int bufferSize() const { return bufferSize_; }

  // Packs one message of at most messageSize bytes into buffer from the sources in order;
  // returns its length, 0 when it got no entry.
  int pack(uint8_t* buffer, int messageSize, int bytesPerPixel, const PackSource (&sources)[4],
           PackPixels& pixels);

  // Time spent compressing, summed (microseconds).
  double compressUs() const { return compressUs_; }

 private:
  int packBitmap(PackRegion& region, uint8_t kind, bool& pending);
  bool addRect(const ScanRect& rect, PackRegion& region, uint8_t kind);
  bool addPixelRect(const ScanRect& rect, PackRegion& region, uint8_t kind);
  bool grab(const ScanRect& rect);

  std::unique_ptr<uint16_t[]> positions_;
  std::unique_ptr<uint8_t[]> kinds_;
  std::unique_ptr<uint8_t[]> grabBuffer_;
  int bufferSize_ = 0;
  bool compress_ = false;
  double compressUs_ = 0;

  // The message being packed.
  PackPixels* pixels_ = nullptr;
  int messageSize_ = 0;
  int bytesPerPixel_ = 1;
  uint8_t* write_ = nullptr;
  int space_ = 0;
  int count_ = 0;
};
