// vgpview: plays a recorded VGP stream as a viewer would and writes the picture it shows as a PNG.
//
//   vgpview <stream.vgp> <out.png> [--summary]
//
// An output name ending in .ppm is written as a binary PPM (P6) instead, the raw pixels for
// tools that compare pictures byte by byte.
// --summary prints one line per message. The last line always counts the messages and the
// refused ones. Exit status: 0 picture written; 1 the stream cannot be read or ends inside a
// record (the picture up to there is still written); 2 usage; 3 the PNG cannot be written;
// 4 the stream never configures a screen.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png_io.h"
#include "stream_player.h"

namespace {

enum Exit { kOk = 0, kBadStream = 1, kUsage = 2, kPngFailed = 3, kNoPictureAtAll = 4 };

bool endsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool writeRgbPpm(const char* path, int width, int height, const std::vector<uint8_t>& rgb,
                 std::string* error) {
  FILE* f = std::fopen(path, "wb");
  bool ok = f && std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0 &&
            std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    *error = std::string("cannot write ") + path;
    std::remove(path);
  }
  return ok;
}

int usage() {
  std::fprintf(stderr, "usage: vgpview <stream.vgp> <out.png> [--summary]\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const char* streamPath = nullptr;
  const char* pngPath = nullptr;
  bool summary = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--summary") == 0) {
      summary = true;
    } else if (!streamPath) {
      streamPath = argv[i];
    } else if (!pngPath) {
      pngPath = argv[i];
    } else {
      return usage();
    }
  }
  if (!streamPath || !pngPath) return usage();

  std::vector<uint8_t> stream;
  std::string error;
  if (!readVgpStreamFile(streamPath, &stream, &error)) {
    std::fprintf(stderr, "vgpview: %s\n", error.c_str());
    return kBadStream;
  }
  ViewerPicture picture;
  StreamSummarySink sink;
  if (summary) sink = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
  const StreamPlayResult result = playVgpStream(stream.data(), stream.size(), &picture, sink);
  std::printf("%zu messages, %zu refused%s\n", result.records, result.refused,
              result.end == VgpStreamStatus::kTruncated ? ", stream truncated" : "");

  int status = kOk;
  if (result.end == VgpStreamStatus::kTruncated) {
    std::fprintf(stderr, "vgpview: %s ends inside the record at byte %zu\n", streamPath,
                 result.truncatedAt);
    status = kBadStream;
  }
  const ViewerPicture* shown = pictureToShow(picture, result);
  if (!shown) {
    std::fprintf(stderr, "vgpview: %s never configures a screen: no picture\n", streamPath);
    return status == kOk ? kNoPictureAtAll : status;
  }
  if (shown != &picture) {
    std::printf("hosting stopped at message %zu; the picture is the one shown before it\n",
                result.lastShownUntil);
  }
  const bool ppm = endsWith(pngPath, ".ppm");
  if (!(ppm ? writeRgbPpm : writeRgbPng)(pngPath, shown->width(), shown->height(), shown->rgb(),
                                         &error)) {
    std::fprintf(stderr, "vgpview: %s\n", error.c_str());
    return kPngFailed;
  }
  std::printf("%s: %dx%d\n", pngPath, shown->width(), shown->height());
  return status;
}
