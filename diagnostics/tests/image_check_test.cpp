/*
 * Checks the header test for executable images: which byte patterns count as valid and when a link
 * time can be read. Each case starts from the same smallest good image and changes one thing, so a
 * wrong result points at one check. Sizes matter as much as contents, because the reads must stay
 * inside the buffer.
 */
#include "image_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Stores the low byte first, as the format does: 0x12345678 becomes 78 56 34 12.
void putU32(std::vector<unsigned char>& image, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A DOS header pointing at "PE\0\0" at offset 64, followed by a file header with a time stamp.
std::vector<unsigned char> minimalImage() {
  std::vector<unsigned char> image(64 + 24, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[24] = 64;
  putU32(image, 60, 64);
  image[64] = 'P';
  image[65] = 'E';
  // The stamp lies 4 bytes into the file header, which follows the 4-byte signature.
  putU32(image, 64 + 8, 0x12345678);
  return image;
}

ImageCheck check(const std::vector<unsigned char>& image) {
  return checkImage(image.data(), image.size());
}

TEST(ImageCheckTest, AcceptsAValidImageAndReadsItsLinkTime) {
  const ImageCheck result = check(minimalImage());
  EXPECT_TRUE(result.valid);
  EXPECT_TRUE(result.hasLinkTime);
  EXPECT_EQ(result.linkTime, 0x12345678u);
}

TEST(ImageCheckTest, RefusesEachBrokenHeader) {
  struct Case {
    const char* what;
    std::function<void(std::vector<unsigned char>&)> breakIt;
  };
  // The good image has 88 bytes, so a header at 85 leaves 3 bytes for a 4-byte signature.
  // 0xFFFFFFFC plus 4 wraps to 0 in 32 bits and would pass a bound checked by such a sum.
  const Case cases[] = {
      {"empty", [](auto& image) { image.clear(); }},
      {"shorter than 64 bytes", [](auto& image) { image.resize(63); }},
      {"no MZ", [](auto& image) { image[1] = 'X'; }},
      {"relocation offset below 64", [](auto& image) { image[24] = 63; }},
      {"new header past the end", [](auto& image) { putU32(image, 60, image.size() - 3); }},
      {"new header offset huge", [](auto& image) { putU32(image, 60, 0xFFFFFFFF); }},
      {"new header offset negative", [](auto& image) { putU32(image, 60, 0xFFFFFFFC); }},
      {"no PE signature", [](auto& image) { image[66] = 'x'; }},
      {"PE without its zero bytes", [](auto& image) { image[67] = 1; }},
  };
  for (const Case& c : cases) {
    auto image = minimalImage();
    c.breakIt(image);
    // An exact-size copy lets the sanitizer catch any read past the end.
    const std::vector<unsigned char> exact(image.begin(), image.end());
    EXPECT_FALSE(check(exact).valid) << c.what;
  }
  EXPECT_FALSE(checkImage(nullptr, 100).valid);
}

TEST(ImageCheckTest, SignatureAtTheVeryEndIsValidWithoutLinkTime) {
  auto image = minimalImage();
  // 68 bytes end right after the signature, before the stamp at 72.
  image.resize(68);
  const ImageCheck result = check(image);
  EXPECT_TRUE(result.valid);
  EXPECT_FALSE(result.hasLinkTime);
}

}  // namespace
