// liverecord: makes a recorded VGP stream (see vgp_stream.h) of a whole picture as a host sends
// it: the configuration, then bands of whole rows compressed with the host's codec, as many
// per screen-data message as fit. For trying the live viewer and measuring its decoder.
//
//   liverecord <picture.png | --synthetic WxH> <out.vgp> [--extras] [--message-size N]
//
// --extras adds what a viewer sees besides the picture: an obscured and a not-shared area, a
// pointer shape and position, a task list with non-ASCII titles, the active task and the
// remote-control status (permitted).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "png_io.h"
#include "vgp_codec.h"
#include "vgp_messages.h"
#include "vgp_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
  int width = 0, height = 0;
  Bytes bgr;  // the host's pixel order
};

// Something like a desktop: a gradient background, windows with title bars, lines of "text"
// and a photo-like noisy area, so the codec meets runs, two-colour stretches and literals.
Picture synthetic(int w, int h) {
  Picture p{w, h, Bytes(size_t(w) * h * 3)};
  uint32_t seed = 2024;
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* q = &p.bgr[(size_t(y) * w + x) * 3];
    q[0] = b;
    q[1] = g;
    q[2] = r;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) put(x, y, 30, uint8_t(60 + 100 * y / h), uint8_t(120 + 80 * x / w));
  }
  struct Win {
    int l, t, r, b;
  };
  const Win wins[] = {{w / 16, h / 12, w / 2, h * 2 / 3},
                      {w * 3 / 8, h / 4, w * 15 / 16, h * 11 / 12},
                      {w / 10, h * 3 / 4, w / 3, h * 19 / 20}};
  for (size_t i = 0; i < std::size(wins); ++i) {
    const Win& win = wins[i];
    for (int y = win.t; y < win.b; ++y) {
      for (int x = win.l; x < win.r; ++x) {
        const int row = y - win.t, col = x - win.l;
        if (row < 24) {
          put(x, y, 31, 42, uint8_t(60 + 40 * i));  // title bar
        } else if (i == 2) {
          seed = seed * 1103515245 + 12345;  // a photo
          put(x, y, uint8_t((col * 3 + (seed >> 28)) & 0xFF), uint8_t(row * 2 + (seed >> 29)),
              uint8_t(128 + (seed >> 27)));
        } else if (row % 18 > 4 && row % 18 < 14 && col > 8 && (col / 7 + row / 18) % 9 != 0 &&
                   ((col * 7 + row * 3) % 5 < 2)) {
          put(x, y, 20, 20, 20);  // text
        } else {
          put(x, y, 250, 250, 250);
        }
      }
    }
  }
  return p;
}

class Recorder {
 public:
  explicit Recorder(size_t messageSize) : messageSize_(messageSize) {}
  void add(const uint8_t* m, size_t n) { appendVgpStreamRecord(&stream_, m, n); }
  void add(const Bytes& m) { add(m.data(), m.size()); }
  const Bytes& stream() const { return stream_; }

  // Whole rows per entry; each entry's input stays within what the codec takes.
  void picture(const Picture& p) {
    const size_t rowBytes = size_t(p.width) * 3;
    const int maxRows = std::max(1, int(VGP::kMaxInputLength / rowBytes));
    Bytes buffer(messageSize_);
    Bytes out(size_t(VGP::outputCapacity(VGP::kMaxInputLength)));
    std::vector<uint16_t> positions(size_t(VGP::entryCapacity(VGP::kMaxInputLength)));
    std::vector<uint8_t> kinds(positions.size());
    auto builder = std::make_unique<VgpScreenDataBuilder>(buffer.data(), buffer.size());
    int top = 0;
    int rows = std::min(maxRows, p.height);
    while (top < p.height) {
      rows = std::min(rows, p.height - top);
      const int length = int(rowBytes) * rows;
      const int n = VGP::compress24(&p.bgr[size_t(top) * rowBytes], length, out.data(),
                                    positions.data(), kinds.data());
      size_t room = 0;
      uint8_t* at = builder->pixelArea(&room);
      if (n > 0 && at && size_t(n) <= room) {
        std::memcpy(at, out.data(), size_t(n));
        builder->commitPixelRect(0, top, p.width, rows, VGP_SCREEN_PIXELS_24, true, size_t(n));
        top += rows;
        rows = maxRows;
      } else if (builder->count() > 0) {
        add(buffer.data(), builder->finish());
        builder = std::make_unique<VgpScreenDataBuilder>(buffer.data(), buffer.size());
      } else if (rows > 1) {
        rows /= 2;
      } else {
        std::fprintf(stderr, "liverecord: one row does not fit a message of %zu bytes\n",
                     messageSize_);
        std::exit(1);
      }
    }
    if (builder->count() > 0) add(buffer.data(), builder->finish());
  }

 private:
  size_t messageSize_;
  Bytes stream_;
};

void extras(Recorder* r, const Picture& p) {
  uint8_t m[kVgpPointerStoreLength];
  Bytes sd(256);
  VgpScreenDataBuilder builder(sd.data(), sd.size());
  builder.addRegionRect(p.width / 8, p.height / 8, p.width / 8, p.height / 10, VGP_SCREEN_OBSCURED);
  builder.addRegionRect(p.width - p.width / 6, 0, p.width / 6, p.height / 6, VGP_SCREEN_NOT_SHARED);
  sd.resize(builder.finish());
  r->add(sd);
  // An arrow: black outline, white inside, an inverting dot at its tip's right.
  Bytes pixels(kVgpPointerPixelsLength, 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x <= y / 2 + 1 && x < 12; ++x) {
      uint8_t* q = &pixels[size_t(y * 32 + x) * 4];
      const bool edge = x == 0 || x == y / 2 + 1 || y == 19;
      q[0] = q[1] = q[2] = edge ? 0 : 255;
      q[3] = 255;
    }
  }
  uint8_t* dot = &pixels[size_t(2 * 32 + 6) * 4];
  dot[0] = dot[1] = dot[2] = 255;
  dot[3] = 1;
  r->add(m, buildPointerStore(m, sizeof m, 0, 1, 2, pixels.data()));
  r->add(m, buildPointerPosition(m, sizeof m, p.width / 3, p.height / 3));
  const VgpTaskEntry tasks[] = {{0x10010, "Notepad - notes.txt"},
                                {0x10020, "Caf\xE9 prices \x80 list"},
                                {0x10030, "\x93Quoted\x94 <b>&amp;"}};
  r->add(m, buildTaskList(m, sizeof m, SingleByteCodePage{}, tasks, std::size(tasks)));
  r->add(m, buildActiveTask(m, sizeof m, 0x10020));
  r->add(m, buildRemoteControlStatus(m, sizeof m, true));
}

int usage() {
  std::fprintf(stderr,
               "usage: liverecord <picture.png | --synthetic WxH> <out.vgp> [--extras] "
               "[--message-size N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png, out;
  int sw = 0, sh = 0;
  bool withExtras = false;
  size_t messageSize = kVgpLargeBufferSize;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--synthetic" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &sw, &sh) != 2) return usage();
    } else if (a == "--extras") {
      withExtras = true;
    } else if (a == "--message-size" && i + 1 < argc) {
      messageSize = std::strtoul(argv[++i], nullptr, 10);
    } else if (png.empty() && sw == 0 && a[0] != '-') {
      png = a;
    } else if (out.empty() && a[0] != '-') {
      out = a;
    } else {
      return usage();
    }
  }
  if (out.empty() || (png.empty() && sw == 0)) return usage();
  if (messageSize < 64 || messageSize > kVgpLargeBufferSize) {
    std::fprintf(stderr, "liverecord: message size must be 64..%zu\n", kVgpLargeBufferSize);
    return 2;
  }
  Picture p;
  if (sw > 0) {
    if (sw > 8192 || sh <= 0 || sh > 8192) return usage();
    p = synthetic(sw, sh);
  } else {
    std::string error;
    Bytes rgb;
    if (!readRgbPng(png.c_str(), &p.width, &p.height, &rgb, &error)) {
      std::fprintf(stderr, "liverecord: %s\n", error.c_str());
      return 1;
    }
    if (p.width > 8192 || p.height > 8192) {
      std::fprintf(stderr, "liverecord: %s is larger than 8192 x 8192\n", png.c_str());
      return 1;
    }
    p.bgr.resize(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
      p.bgr[i] = rgb[i + 2];
      p.bgr[i + 1] = rgb[i + 1];
      p.bgr[i + 2] = rgb[i];
    }
  }
  Recorder r(messageSize);
  uint8_t config[kVgpGatewayConfigLength];
  r.add(config, buildGatewayConfig(config, sizeof config, p.width, p.height, 24));
  r.picture(p);
  if (withExtras) extras(&r, p);
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f || std::fwrite(r.stream().data(), 1, r.stream().size(), f) != r.stream().size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "liverecord: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %dx%d, %zu bytes\n", out.c_str(), p.width, p.height, r.stream().size());
  return 0;
}
