/*
 * Captures the X root window through the Unix tool xwd and turns its dump into 0xRRGGBB pixels.
 * captureXDisplay picks a temporary file, translates its path for the Unix side, starts the tool
 * and then polls, handing the file's bytes to parseXwd on each pass that can read them. The length
 * checks in parseXwd therefore also decide when the dump is finished.
 */
#include "x_display.h"

#include <windows.h>

#include <cstdio>

namespace {

// Header words are stored most significant byte first, whatever byte order the pixels use: 00 00
// 00 07 reads as 7.
uint32_t big32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The header's fields, in file order.
enum XwdField {
  kHeaderSize,
  kVersion,
  kFormat,
  kDepth,
  kWidth,
  kHeight,
  kXOffset,
  kByteOrder,
  kBitmapUnit,
  kBitOrder,
  kBitmapPad,
  kBitsPerPixel,
  kBytesPerLine,
  kVisualClass,
  kRedMask,
  kGreenMask,
  kBlueMask,
  kBitsPerRgb,
  kColormapEntries,
  kColourCount,
  kFieldCount = 25,
};
constexpr uint32_t kXwdVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kLeastSignificantFirst = 0;
constexpr uint32_t kColourEntrySize = 12;
constexpr int kLargestSide = 16384;

// Moves the masked bits down to bit 0: pixel 0x123456 with mask 0xFF00 gives 0x3400 >> 8 = 0x34.
// An empty mask must return first, since the search for its lowest set bit would not end.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  return static_cast<uint8_t>((pixel & mask) >> shift);
}

std::string unixPathOf(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(const WCHAR*);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return {};
  WCHAR wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
  char* unix = toUnix(wide);
  if (!unix) return {};
  std::string path = unix;
  // Wine allocates the returned string on the process heap, so it is copied and then freed there.
  HeapFree(GetProcessHeap(), 0, unix);
  return path;
}

bool readWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  // Each retry starts empty, or the bytes of an earlier partial read would stay in front.
  bytes->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  fclose(file);
  return true;
}

}  // namespace

bool parseXwd(const std::vector<uint8_t>& file, XDisplayImage* image, std::string* error) {
  if (file.size() < kFieldCount * 4) return *error = "short header", false;
  uint32_t h[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i) h[i] = big32(&file[4 * i]);
  if (h[kVersion] != kXwdVersion || h[kFormat] != kZPixmap) return *error = "not a ZPixmap", false;
  const uint32_t bits = h[kBitsPerPixel];
  if (bits != 24 && bits != 32) return *error = "not a true-colour dump", false;
  if (h[kWidth] == 0 || h[kHeight] == 0 || h[kWidth] > kLargestSide || h[kHeight] > kLargestSide)
    return *error = "bad size", false;
  const uint64_t line = h[kBytesPerLine];
  if (line < uint64_t{h[kWidth]} * (bits / 8)) return *error = "short lines", false;
  // Pixels follow the header and a table of 12-byte colours: 104 header bytes and 256 colours put
  // them at 3176.
  const uint64_t start = uint64_t{h[kHeaderSize]} + uint64_t{h[kColourCount]} * kColourEntrySize;
  // A dump still being written fails here, before the image is touched. With 64-bit operands and a
  // height of at most 16384 the product cannot wrap.
  if (start + line * h[kHeight] > file.size()) return *error = "short image", false;
  image->width = static_cast<int>(h[kWidth]);
  image->height = static_cast<int>(h[kHeight]);
  image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
  const bool lsbFirst = h[kByteOrder] == kLeastSignificantFirst;
  const int bytes = static_cast<int>(bits / 8);
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* row = &file[start + line * y];
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* p = row + x * bytes;
      uint32_t pixel = 0;
      for (int i = 0; i < bytes; ++i) {
        // Bytes 56 34 12 of a 24-bit pixel give 0x123456 when the least significant comes first;
        // in the other order the first byte is shifted by 16.
        pixel |= uint32_t{p[i]} << (lsbFirst ? 8 * i : 8 * (bytes - 1 - i));
      }
      image->pixels[static_cast<size_t>(y) * image->width + x] =
          uint32_t{channel(pixel, h[kRedMask])} << 16 |
          uint32_t{channel(pixel, h[kGreenMask])} << 8 | channel(pixel, h[kBlueMask]);
    }
  }
  return true;
}

bool captureXDisplay(XDisplayImage* image, std::string* error) {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  const std::string path =
      std::string(folder) + "pellix-xdisplay-" + std::to_string(GetCurrentProcessId()) + ".xwd";
  const std::string unixPath = unixPathOf(path);
  if (unixPath.empty()) return *error = "no Unix path for " + path, false;
  // A file left by an earlier process with the same id would parse at once and pass for the new
  // dump.
  DeleteFileA(path.c_str());
  std::string command = "/usr/bin/xwd -root -silent -out " + unixPath;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return *error = "cannot run xwd (error " + std::to_string(GetLastError()) + ")", false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine cannot wait for a Unix process: the dump is complete once it parses whole.
  std::vector<uint8_t> file;
  for (DWORD until = GetTickCount() + 10000; static_cast<int32_t>(until - GetTickCount()) > 0;) {
    Sleep(50);
    if (readWhole(path, &file) && parseXwd(file, image, error)) {
      DeleteFileA(path.c_str());
      return true;
    }
  }
  if (error->empty()) *error = "xwd wrote nothing to " + unixPath;
  DeleteFileA(path.c_str());
  return false;
}
