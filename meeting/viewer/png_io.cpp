/*
 * Saves and loads 8-bit RGB pictures, with libpng's errors turned into a false result and a
 * reason. Both functions open the file, create libpng's structs and work inside a setjmp block; an
 * error stores its text in the caller's string and jumps back to the else branch, so the cleanup
 * below runs either way. `error` must point to a string, as it is written without a check.
 */
#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through longjmp; the message is kept for the caller.
void onPngError(png_structp png, png_const_charp message) {
  // The pointer is the `error` string given when the struct was created. libpng does not allow
  // this handler to return, hence the jump.
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// Pictures of our viewer are never larger; a larger file is refused before memory is set aside.
constexpr png_uint_32 kLargestSide = 16384;

}  // namespace

bool writeRgbPng(const char* path, int width, int height, const std::vector<uint8_t>& rgb,
                 std::string* error) {
  // The cast comes first so that the product is computed in size_t and not in int.
  if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * height * 3) {
    *error = "no picture to write";
    return false;
  }
  File file(std::fopen(path, "wb"));
  if (!file) {
    *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, &rgb[size_t(y) * width * 3]);
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  // Either struct may be null if its creation failed, so only those that exist are passed on.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Buffered bytes may fail to reach the disk only now, and the closer ignores what fclose
  // returns.
  if (ok && std::fflush(file.get()) != 0) {
    *error = std::string("cannot write ") + path;
    ok = false;
  }
  // Closed before the removal below, since some systems refuse to delete an open file.
  file.reset();
  if (!ok) {
    if (error->empty()) *error = "libpng could not be set up";
    std::remove(path);
  }
  return ok;
}

bool readRgbPng(const char* path, int* width, int* height, std::vector<uint8_t>* rgb,
                std::string* error) {
  File file(std::fopen(path, "rb"));
  if (!file) {
    *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<png_bytep> rows;  // outlives the jump back from a libpng error
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.get());
    png_read_info(png, info);
    // These conversions bring palette, grey, 16-bit and transparent pictures to three bytes a
    // pixel, the row size used below. They must be set before png_read_update_info, which applies
    // them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // At the limit the buffer takes 16384 x 16384 x 3 = 805,306,368 bytes. png_error does not
    // return, so the outputs are untouched when a picture is refused here.
    if (w > kLargestSide || h > kLargestSide) png_error(png, "picture too large");
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    rgb->assign(size_t(w) * h * 3, 0);
    rows.resize(h);
    // The rows point into *rgb, which must not be resized until the reading is done.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &(*rgb)[size_t(y) * w * 3];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  if (!ok && error->empty()) *error = "libpng could not be set up";
  return ok;
}
