// The screen-data packer on recording regions and a synthetic frame: every message is parsed
// and decoded as a viewer would, and what it shows must equal the frame over exactly the
// rectangles packed, with nothing lost or sent twice, in every message size the bandwidth picks.
#include "screen_data_packer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "vgp_codec.h"
#include "vgp_messages.h"

namespace {

// A region as a rectangle list; a drain hands out a snapshot, and rectangles added meanwhile
// wait for the next drain.
class ListRegion final : public PackRegion {
 public:
  std::vector<ScanRect> rects;
  std::vector<ScanRect> added;  // every rectangle handed back, in order

  bool isEmpty() const override { return rects.empty(); }
  bool removeRectFirst(ScanRect* out) override {
    snapshot_ = rects;
    rects.clear();
    next_ = 0;
    return removeRectNext(out);
  }
  bool removeRectNext(ScanRect* out) override {
    if (next_ >= snapshot_.size()) return false;
    *out = snapshot_[next_++];
    return true;
  }
  void removeRectEnd() override {
    // Whatever the walk did not reach stays in the region.
    rects.insert(rects.end(), snapshot_.begin() + static_cast<long>(next_), snapshot_.end());
    snapshot_.clear();
  }
  void addRect(const ScanRect& rect) override {
    rects.push_back(rect);
    added.push_back(rect);
  }

 private:
  std::vector<ScanRect> snapshot_;
  size_t next_ = 0;
};

uint8_t framePixel(int x, int y, int channel) {
  // Runs along x with changes every few pixels, so both coded and literal forms occur.
  return static_cast<uint8_t>(((x / 5) * 7 + y * 3 + channel * 50) & 0xFF);
}

// The synthetic frame: rows padded to 4 bytes as the platform grabs them. Grabs can be refused.
class FramePixels final : public PackPixels {
 public:
  explicit FramePixels(int bytesPerPixel) : bpp_(bytesPerPixel) {}
  int refuseFrom = -1;  // grabs from this one on fail
  int grabs = 0;
  std::vector<ScanRect> expected;

  void expectGrabs(const ScanRect& rect) override { expected.push_back(rect); }
  bool grab(const ScanRect& rect, uint8_t* buffer) override {
    if (refuseFrom >= 0 && grabs >= refuseFrom) return false;
    ++grabs;
    const int row = (bpp_ * (rect.right - rect.left) + 3) & ~3;
    for (int y = rect.top; y < rect.bottom; ++y) {
      uint8_t* out = buffer + static_cast<size_t>(y - rect.top) * row;
      memset(out, 0xEE, static_cast<size_t>(row));  // padding the packer must drop
      for (int x = rect.left; x < rect.right; ++x) {
        for (int c = 0; c < bpp_; ++c) *out++ = framePixel(x, y, c);
      }
    }
    return true;
  }

 private:
  int bpp_;
};

int big16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}

struct Entry {
  ScanRect rect;
  uint8_t kind = 0;
};

// Parses one message as a viewer does; pixel entries are checked against the frame.
std::vector<Entry> parseAndCheck(const uint8_t* message, int length, int bpp, std::string* fault) {
  std::vector<Entry> entries;
  if (length < 3 || message[0] != VGP_SCREEN_DATA) {
    *fault = "no screen-data header";
    return entries;
  }
  const int count = big16(message + 1);
  int at = 3;
  for (int i = 0; i < count; ++i) {
    if (at + 9 > length) {
      *fault = "entry " + std::to_string(i) + " past the end";
      return entries;
    }
    Entry e;
    const uint8_t* p = message + at;
    e.rect = ScanRect{big16(p), big16(p + 2), big16(p) + big16(p + 4), big16(p + 2) + big16(p + 6)};
    e.kind = p[8];
    at += 9;
    if (e.kind == VGP_SCREEN_PIXELS_8 || e.kind == VGP_SCREEN_PIXELS_24) {
      if (at + 3 > length) {
        *fault = "pixel header past the end";
        return entries;
      }
      const bool compressed = message[at] == 1;
      const int dataLength = big16(message + at + 1);
      at += 3;
      if (at + dataLength > length) {
        *fault = "pixels past the end";
        return entries;
      }
      const int w = e.rect.right - e.rect.left, h = e.rect.bottom - e.rect.top;
      std::vector<uint8_t> pixels(static_cast<size_t>(bpp * w * h));
      int got = dataLength;
      if (compressed) {
        got = bpp == 1 ? VGP::decompress(message + at, dataLength, pixels.data(),
                                         static_cast<int>(pixels.size()))
                       : VGP::decompress24(message + at, dataLength, pixels.data(),
                                           static_cast<int>(pixels.size()));
      } else if (dataLength == static_cast<int>(pixels.size())) {
        memcpy(pixels.data(), message + at, pixels.size());
      }
      if (got != static_cast<int>(pixels.size())) {
        *fault = "pixel count " + std::to_string(got) + " of " + std::to_string(pixels.size());
        return entries;
      }
      for (int y = 0; y < h && fault->empty(); ++y) {
        for (int x = 0; x < w * bpp; ++x) {
          if (pixels[static_cast<size_t>(y * w * bpp + x)] !=
              framePixel(e.rect.left + x / bpp, e.rect.top + y, x % bpp)) {
            *fault = "pixel differs at " + std::to_string(e.rect.left + x / bpp) + "," +
                     std::to_string(e.rect.top + y);
            break;
          }
        }
      }
      at += dataLength;
    }
    entries.push_back(e);
  }
  if (at != length)
    *fault = "length " + std::to_string(length) + ", entries end at " + std::to_string(at);
  return entries;
}

long long area(const ScanRect& r) {
  return static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

// The four regions a message is packed from, in the packer's order, with their pending flags.
struct Queues {
  explicit Queues(int bpp) {
    const uint8_t pixels = bpp == 1 ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24;
    const uint8_t kinds[4] = {VGP_SCREEN_NOT_SHARED, VGP_SCREEN_OBSCURED, pixels, pixels};
    for (int k = 0; k < 4; ++k) sources[k] = PackSource{&regions[k], kinds[k], &pending[k]};
  }
  bool anyPending() const { return pending[0] || pending[1] || pending[2] || pending[3]; }
  ListRegion regions[4];
  bool pending[4] = {};
  PackSource sources[4];
};

// Packs until nothing is pending; returns the entries sent, failing on any fault.
struct Drained {
  std::vector<Entry> entries;
  int messages = 0;
};

Drained drain(ScreenDataPacker& packer, Queues& queues, int messageSize, int bpp,
              FramePixels& pixels) {
  Drained result;
  std::vector<uint8_t> buffer(static_cast<size_t>(messageSize) + 16, 0xAB);
  for (int round = 0; round < 10000 && queues.anyPending(); ++round) {
    const int length = packer.pack(buffer.data(), messageSize, bpp, queues.sources, pixels);
    EXPECT_LE(length, messageSize);
    EXPECT_EQ(buffer[static_cast<size_t>(messageSize)], 0xAB) << "written past the message";
    if (length == 0) break;
    ++result.messages;
    std::string fault;
    auto entries = parseAndCheck(buffer.data(), length, bpp, &fault);
    EXPECT_EQ(fault, "") << "message " << result.messages;
    if (!fault.empty()) break;
    result.entries.insert(result.entries.end(), entries.begin(), entries.end());
  }
  return result;
}

struct SizeCase {
  int messageSize;
  int bpp;
  bool compress;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.messageSize << " bytes, " << 8 * c.bpp << "-bit, "
       << (c.compress ? "compressed" : "raw");
}

class PackerSizes : public ::testing::TestWithParam<SizeCase> {};

// A wide changed area (wider than a 2 KB or 4 KB message holds in one row), odd widths for row
// padding, region kinds and a newly hosted area: all of it arrives, each pixel once, in messages
// no longer than asked for.
TEST_P(PackerSizes, EverythingArrivesOnceWithinTheMessageSize) {
  const SizeCase c = GetParam();
  ScreenDataPacker packer;
  packer.configure(32756, c.compress);
  ASSERT_EQ(packer.compressing(), c.compress);
  FramePixels pixels(c.bpp);
  Queues q(c.bpp);
  auto& regions = q.regions;
  for (int i = 0; i < 300; ++i) regions[0].rects.push_back(ScanRect{i * 3, 0, i * 3 + 2, 5});
  regions[1].rects = {{0, 700, 1600, 768}};
  regions[2].rects = {{3, 10, 8, 131}, {100, 40, 377, 51}};
  regions[3].rects = {{0, 200, 1600, 230}, {1, 300, 2, 301}};
  long long wanted[4] = {};
  for (int k = 0; k < 4; ++k) {
    for (const ScanRect& r : regions[k].rects) wanted[k] += area(r);
  }
  q.pending[0] = true;
  q.pending[1] = true;
  q.pending[2] = true;
  q.pending[3] = true;
  Drained sent = drain(packer, q, c.messageSize, c.bpp, pixels);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(regions[k].rects.empty()) << "region " << k << " left over";
    EXPECT_FALSE(q.pending[k]);
  }
  long long got[4] = {};
  const uint8_t kinds[4] = {VGP_SCREEN_NOT_SHARED, VGP_SCREEN_OBSCURED,
                            c.bpp == 1 ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24,
                            c.bpp == 1 ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24};
  std::vector<uint8_t> covered(1600 * 768);
  for (const Entry& e : sent.entries) {
    int k = e.kind == kinds[0] ? 0 : e.kind == kinds[1] ? 1 : e.rect.top < 150 ? 2 : 3;
    got[k] += area(e.rect);
    for (int y = e.rect.top; y < e.rect.bottom; ++y) {
      for (int x = e.rect.left; x < e.rect.right; ++x) {
        EXPECT_EQ(covered[static_cast<size_t>(y * 1600 + x)]++, 0)
            << "sent twice " << x << "," << y;
      }
    }
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], wanted[k]) << "region " << k;
  if (c.messageSize <= 4096) {
    EXPECT_GT(sent.messages, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackerSizes,
                         ::testing::Values(SizeCase{2048, 3, true}, SizeCase{2048, 1, true},
                                           SizeCase{2048, 3, false}, SizeCase{4096, 3, true},
                                           SizeCase{4096, 1, false}, SizeCase{32756, 3, true},
                                           SizeCase{32756, 1, true}, SizeCase{32756, 3, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.messageSize) + "_" +
                                  std::to_string(8 * info.param.bpp) +
                                  (info.param.compress ? "bit_compressed" : "bit_raw");
                         });

// A row too wide for an empty 2 KB message goes out as strips of several rows, the rest handed
// back to the region.
TEST(Packer, WideRowsGoOutAsStrips) {
  ScreenDataPacker packer;
  packer.configure(32756, true);
  FramePixels pixels(3);
  Queues q(3);
  auto& regions = q.regions;
  regions[3].rects = {{0, 0, 1000, 20}};
  q.pending[3] = true;
  std::vector<uint8_t> buffer(2048);
  const int length = packer.pack(buffer.data(), 2048, 3, q.sources, pixels);
  std::string fault;
  auto entries = parseAndCheck(buffer.data(), length, 3, &fault);
  ASSERT_EQ(fault, "");
  ASSERT_FALSE(entries.empty());
  const int strip = entries[0].rect.right - entries[0].rect.left;
  EXPECT_EQ(strip % 4, 0);
  EXPECT_LT(strip, 1000);
  EXPECT_GE(entries[0].rect.bottom - entries[0].rect.top, ScreenDataPacker::kRowsPerStrip);
  ASSERT_FALSE(regions[3].added.empty());
  EXPECT_EQ(regions[3].added[0], (ScanRect{strip, 0, 1000, 20}));
  EXPECT_TRUE(q.pending[3]);
}

// A refused grab sends nothing for the rectangle and takes back its entry; the rectangle stays
// pending whole and goes out once grabs work again.
TEST(Packer, RefusedGrabKeepsTheRectanglePending) {
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "raw");
    ScreenDataPacker packer;
    packer.configure(32756, compress);
    FramePixels pixels(3);
    pixels.refuseFrom = 0;
    Queues q(3);
    auto& regions = q.regions;
    regions[0].rects = {{0, 0, 10, 10}};
    regions[3].rects = {{5, 5, 45, 25}};
    q.pending[0] = true;
    q.pending[3] = true;
    std::vector<uint8_t> buffer(4096);
    int length = packer.pack(buffer.data(), 4096, 3, q.sources, pixels);
    std::string fault;
    auto entries = parseAndCheck(buffer.data(), length, 3, &fault);
    ASSERT_EQ(fault, "");
    ASSERT_EQ(entries.size(), 1u);  // the not-shared rectangle only
    EXPECT_EQ(entries[0].kind, VGP_SCREEN_NOT_SHARED);
    EXPECT_TRUE(q.pending[3]);
    ASSERT_EQ(regions[3].rects.size(), 1u);
    EXPECT_EQ(regions[3].rects[0], (ScanRect{5, 5, 45, 25}));

    // Nothing but the refused rectangle: no message at all.
    length = packer.pack(buffer.data(), 4096, 3, q.sources, pixels);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(q.pending[3]);

    pixels.refuseFrom = -1;
    q.pending[3] = true;
    Drained sent = drain(packer, q, 4096, 3, pixels);
    long long got = 0;
    for (const Entry& e : sent.entries) got += area(e.rect);
    EXPECT_EQ(got, 40 * 20);
    EXPECT_TRUE(regions[3].rects.empty());
  }
}

// A nearly full message is closed: region rectangles that do not fit are handed back in order.
TEST(Packer, RegionKindsThatDoNotFitStayInOrder) {
  ScreenDataPacker packer;
  packer.configure(32756, true);
  FramePixels pixels(1);
  Queues q(1);
  auto& regions = q.regions;
  for (int i = 0; i < 250; ++i) regions[1].rects.push_back(ScanRect{i, 0, i + 1, 1});
  q.pending[1] = true;
  std::vector<uint8_t> buffer(2048);
  const int length = packer.pack(buffer.data(), 2048, 1, q.sources, pixels);
  const int fit = (2048 - 3) / 9;
  EXPECT_EQ(length, 3 + 9 * fit);
  EXPECT_EQ(big16(buffer.data() + 1), fit);
  EXPECT_TRUE(q.pending[1]);
  ASSERT_EQ(regions[1].rects.size(), static_cast<size_t>(250 - fit));
  EXPECT_EQ(regions[1].rects.front(), (ScanRect{fit, 0, fit + 1, 1}));
  EXPECT_EQ(regions[1].rects.back(), (ScanRect{249, 0, 250, 1}));
}

}  // namespace
