/*
 * Copies the screen into a 24-bit bitmap, repacks it as tightly packed RGB rows and encodes those
 * as a PNG without a compression library. saveScreenshot joins the two halves: grabScreen fills a
 * ScreenPixels and writePng serialises it. An empty rgb vector is how a failed capture reaches
 * writePng, which then returns false. The helpers in between build the PNG container, whose
 * numbers are big-endian.
 */
#include "screen_shot.h"

#include <cstdio>

#include "win/handles.h"

COLORREF ScreenPixels::at(int x, int y) const {
  // Rows carry no padding: with width 10, pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36. The
  // coordinates are not checked, so the caller keeps them inside width and height.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
}

ScreenPixels grabScreen() {
  MSG message;
  // Messages that arrive during one pause are dispatched by the next round; the pauses add up to
  // about 100 ms.
  for (int i = 0; i < 5; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(20);
  }
  ScreenPixels pixels;
  pixels.width = GetSystemMetrics(SM_CXSCREEN);
  pixels.height = GetSystemMetrics(SM_CYSCREEN);
  win::ScopedGetDC screen(nullptr);
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = pixels.width;
  // A negative height makes the bitmap top-down, so row 0 in memory is the top line, as in rgb.
  info.bmiHeader.biHeight = -pixels.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  win::ScopedBitmap bitmap(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Width and height are already set here, but rgb stays empty.
  if (!bitmap || !bits) return pixels;
  {
    // The inner scope deselects the bitmap before it is deleted; GDI does not delete a bitmap
    // still selected into a device context.
    win::ScopedSelectObject selected(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, pixels.width, pixels.height, screen.get(), 0, 0,
           SRCCOPY | CAPTUREBLT);
  }
  // GDI may batch drawing calls, so the copy must be flushed before bits is read directly.
  GdiFlush();
  // Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and occupies 16.
  size_t stride = (static_cast<size_t>(pixels.width) * 3 + 3) & ~size_t{3};
  pixels.rgb.resize(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height) * 3);
  for (int y = 0; y < pixels.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bits) + stride * static_cast<size_t>(y);
    uint8_t* out =
        pixels.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(pixels.width) * 3;
    for (int x = 0; x < pixels.width; ++x) {
      // The bitmap stores blue, green, red; swapping the outer two bytes gives RGB.
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  }
  return pixels;
}

namespace {

uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBig32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
  putBig32(file, static_cast<uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so those two are joined first.
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  file.insert(file.end(), body.begin(), body.end());
  putBig32(file, crc32(body.data(), body.size()));
}

}  // namespace

bool writePng(const ScreenPixels& pixels, const std::string& path) {
  if (pixels.rgb.empty()) return false;
  // Rows with filter byte 0, in stored (uncompressed) deflate blocks.
  std::vector<uint8_t> raw;
  size_t rowBytes = static_cast<size_t>(pixels.width) * 3;
  for (int y = 0; y < pixels.height; ++y) {
    raw.push_back(0);
    const uint8_t* row = pixels.rgb.data() + rowBytes * static_cast<size_t>(y);
    raw.insert(raw.end(), row, row + rowBytes);
  }
  std::vector<uint8_t> zlib = {0x78, 0x01};
  size_t offset = 0;
  do {
    // A stored block has a 16-bit length, so 100000 bytes become a block of 65535 and a last one
    // of 34465.
    size_t length = raw.size() - offset < 65535 ? raw.size() - offset : 65535;
    bool last = offset + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    // Low byte first, then the complement of the length in the same order, as deflate requires.
    zlib.push_back(static_cast<uint8_t>(length));
    zlib.push_back(static_cast<uint8_t>(length >> 8));
    zlib.push_back(static_cast<uint8_t>(~length));
    zlib.push_back(static_cast<uint8_t>(~length >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<ptrdiff_t>(offset),
                raw.begin() + static_cast<ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < raw.size());
  // Adler-32 of the unpacked rows, not of the blocks; it ends the zlib stream high byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBig32(zlib, (b << 16) | a);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  putBig32(header, static_cast<uint32_t>(pixels.width));
  putBig32(header, static_cast<uint32_t>(pixels.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", zlib);
  chunk(file, "IEND", {});
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first so that the file is closed even after a short write, and a failed final
  // flush also counts as failure.
  return fclose(out) == 0 && written;
}

bool saveScreenshot(const char* name) {
  // The result is ignored because the folder may already exist; if it cannot be made, fopen fails
  // and false comes back.
  CreateDirectoryA("screenshots", nullptr);
  return writePng(grabScreen(), std::string("screenshots\\") + name + ".png");
}
