/*
 * Fills one message with entries from the pending regions, writing at write_ while space_ counts
 * down what is left. configure has to run before pixels can be packed, since it makes the grab
 * buffer; pack then sets the per-message fields the helpers share and drains the sources in turn
 * through packBitmap. Pixels pass through grabBuffer_ and are compressed or copied in behind their
 * rectangle. What finds no place returns to its region with the pending flag raised, so a later
 * pack can take it up.
 */
#include "screen_data_packer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "vgp_codec.h"
#include "vgp_messages.h"

namespace {

// High byte first. Negative values become 0, and values above 65535 lose their upper bits.
void putBig16(uint8_t* p, int value) {
  uint16_t v = value > 0 ? static_cast<uint16_t>(value) : 0;
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool isPixelKind(uint8_t kind) {
  return kind == VGP_SCREEN_PIXELS_8 || kind == VGP_SCREEN_PIXELS_24;
}

}  // namespace

void ScreenDataPacker::configure(int bufferSize, bool compress) {
  bufferSize_ = bufferSize;
  compress_ = compress;
  // One grab buffer of "Buffer" bytes always: uncompressed data goes straight into the message,
  // but the grab delivers rows padded to 4 bytes, which are moved together afterwards.
  grabBuffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize_) + 4]);
  positions_.reset();
  kinds_.reset();
  if (compress_) {
    const auto entries = static_cast<size_t>(VGP::entryCapacity(bufferSize_));
    positions_.reset(new (std::nothrow) uint16_t[entries]);
    kinds_.reset(new (std::nothrow) uint8_t[entries]);
    // Compression needs all three buffers, so one failed allocation drops the work areas and
    // switches to raw. If the grab buffer itself is missing, grab fails and pixel rectangles stay
    // pending.
    if (!positions_ || !kinds_ || !grabBuffer_) {
      compress_ = false;
      positions_.reset();
      kinds_.reset();
    }
  }
}

int ScreenDataPacker::pack(uint8_t* buffer, int messageSize, int bytesPerPixel,
                           const PackSource (&sources)[4], PackPixels& pixels) {
  pixels_ = &pixels;
  messageSize_ = messageSize;
  bytesPerPixel_ = bytesPerPixel;
  buffer[0] = VGP_SCREEN_DATA;
  buffer[1] = buffer[2] = 0;
  write_ = buffer + kVgpScreenDataHeaderLength;
  space_ = messageSize_ - static_cast<int>(kVgpScreenDataHeaderLength);
  count_ = 0;
  int count = 0;
  for (const PackSource& source : sources) {
    count += packBitmap(*source.region, source.kind, *source.pending);
  }
  // The count is known only after all sources have been drained, so its two bytes are filled in
  // last.
  putBig16(buffer + 1, count);
  pixels_ = nullptr;
  return count == 0 ? 0 : messageSize_ - space_;
}

int ScreenDataPacker::packBitmap(PackRegion& region, uint8_t kind, bool& pending) {
  if (!pending) return 0;
  pending = false;
  const int countBefore = count_;
  // Rectangles put back during a drain are met only by a new one, hence the outer loop. It ends
  // once a drain uses no space, otherwise a rectangle that keeps coming back would loop forever.
  while (!region.isEmpty()) {
    int spaceBefore = space_;
    ScanRect rect;
    if (!region.removeRectFirst(&rect)) break;
    bool stop = false;
    do {
      bool whole =
          isPixelKind(kind) ? addPixelRect(rect, region, kind) : addRect(rect, region, kind);
      if (!whole) {
        pending = true;
        // The first test also keeps a zero space_ out of the division. With a 4096-byte message
        // the second closes it at 585 bytes left (4096 / 585 = 7) but not at 586.
        if (space_ <= kSmallRest || messageSize_ / space_ >= kRestFraction) {
          stop = true;
          break;
        }
      }
    } while (region.removeRectNext(&rect));
    region.removeRectEnd();
    if (stop || space_ == spaceBefore) break;
  }
  return count_ - countBefore;
}

bool ScreenDataPacker::addRect(const ScanRect& rect, PackRegion& region, uint8_t kind) {
  if (space_ < static_cast<int>(kVgpRectLength)) {
    region.addRect(rect);
    return false;
  }
  putBig16(write_, rect.left);
  putBig16(write_ + 2, rect.top);
  putBig16(write_ + 4, rect.right - rect.left);
  putBig16(write_ + 6, rect.bottom - rect.top);
  write_[8] = kind;
  write_ += kVgpRectLength;
  space_ -= static_cast<int>(kVgpRectLength);
  count_ += 1;
  return true;
}

bool ScreenDataPacker::addPixelRect(const ScanRect& rect, PackRegion& region, uint8_t kind) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int lengthField = compress_ ? 4 : 0;
  int room = space_ - static_cast<int>(kVgpPixelRectHeader) - lengthField;
  const int grabRow = (bytesPerPixel_ * width + 3) & ~3;
  // A row wider than even an empty message can hold (24-bit rows over 1360 pixels in 4 KB
  // messages, over 676 in 2 KB ones) would never be sent: such a rectangle goes out as strips,
  // the rest staying in the region. A strip is narrow enough for several rows to fit, so that a
  // message carries more than one row of it.
  const int emptyRoom = messageSize_ - static_cast<int>(kVgpScreenDataHeaderLength) -
                        static_cast<int>(kVgpPixelRectHeader) - lengthField;
  // Rounding down to a multiple of 4 pixels makes strip rows need no padding. With 4000 bytes of
  // room and 3 bytes per pixel, 4000 / 24 = 166 becomes 164 pixels, or 492 bytes a row.
  const int widestStrip = (emptyRoom / (kRowsPerStrip * bytesPerPixel_)) & ~3;
  if (grabRow > emptyRoom && widestStrip >= 4 && width > widestStrip) {
    ScanRect strip{rect.left, rect.top, rect.left + widestStrip, rect.bottom};
    region.addRect(ScanRect{strip.right, rect.top, rect.right, rect.bottom});
    // This recursion goes one level deep, because the strip is no wider than widestStrip. Its
    // result is ignored: the remainder is pending either way.
    addPixelRect(strip, region, kind);
    return false;  // the rest is back in the region
  }
  // Rows are counted at their padded, uncompressed size, before it is known how far they will
  // compress. An empty width gives 0 rows instead of a division by zero.
  int rows = room < 1 || grabRow <= 0 ? 0 : std::min(height, room / grabRow);
  // The grab buffer holds at most "Buffer" bytes of padded rows.
  if (grabRow > 0) rows = std::min(rows, bufferSize_ / grabRow);
  ScanRect rest = rect;
  if (rows > 0) {
    ScanRect part{rect.left, rect.top, rect.right, rect.top + rows};
    rest.top = part.bottom;
    pixels_->expectGrabs(rect);
    uint8_t* entry = write_;
    const int spaceBefore = space_, countBefore = count_;
    addRect(part, region, kind);
    // Three bytes are left for the compression flag and the 16-bit length, which are written once
    // the data has succeeded.
    uint8_t* data = write_ + 3;
    int dataLength = 0;
    const int rawLength = bytesPerPixel_ * width * rows;
    bool grabbed = grab(part);
    if (grabbed && compress_) {
      const auto start = std::chrono::steady_clock::now();
      dataLength =
          bytesPerPixel_ == 1
              ? VGP::compress(grabBuffer_.get(), rawLength, data, positions_.get(), kinds_.get())
              : VGP::compress24(grabBuffer_.get(), rawLength, data, positions_.get(), kinds_.get());
      compressUs_ +=
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      // A length of zero or one too large for the 16-bit field counts as a failed grab.
      grabbed = dataLength > 0 && dataLength <= 0xFFFF;
    } else if (grabbed) {
      memcpy(data, grabBuffer_.get(), static_cast<size_t>(rawLength));
      dataLength = rawLength;
    }
    if (grabbed) {
      write_[0] = compress_ ? 1 : 0;
      putBig16(write_ + 1, dataLength);
      write_ += 3 + dataLength;
      space_ -= 3 + dataLength;
    } else {
      // Takes back the rectangle entry written before the grab, so the message never announces
      // pixels it lacks, and returns the whole rectangle to the region.
      write_ = entry;
      space_ = spaceBefore;
      count_ = countBefore;
      rest = rect;
    }
    // Compression may leave much of the reserved room unused, so the next band of the same
    // rectangle is tried at once, under the same closing limits as in packBitmap.
    if (grabbed && compress_ && rest.top < rest.bottom && space_ > kSmallRest &&
        messageSize_ / space_ < kRestFraction) {
      return addPixelRect(rest, region, kind);
    }
  }
  if (rest.top >= rest.bottom) return true;
  region.addRect(rest);
  return false;
}

bool ScreenDataPacker::grab(const ScanRect& rect) {
  if (!grabBuffer_) return false;
  uint8_t* buffer = grabBuffer_.get();
  if (!pixels_->grab(rect, buffer)) return false;
  // The rows arrive padded to 4 bytes; the message holds them without padding.
  const int rows = rect.bottom - rect.top;
  const int rowSize = bytesPerPixel_ * (rect.right - rect.left);
  const int padded = (rowSize + 3) & ~3;
  if (padded != rowSize) {
    // Row 0 is already in place. Going upwards matters, as each row moves towards the start over
    // bytes already copied: at 5 pixels of 3 bytes, row 2 moves from offset 32 to 30. Source and
    // target can overlap, hence memmove.
    for (int row = 1; row < rows; ++row) {
      memmove(buffer + static_cast<size_t>(row) * rowSize,
              buffer + static_cast<size_t>(row) * padded, static_cast<size_t>(rowSize));
    }
  }
  return true;
}
