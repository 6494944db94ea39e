#include "version_compare.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* a;
  const char* b;
  int expected;
};

TEST(VersionCompareTest, OrdersDottedDecimalVersions) {
  const Case cases[] = {
      {"3.9.1", "4.0", -1},    // a minimum of 4.0 is above 3.9.1
      {"5.0.0.1", "5", 1},     // above a maximum of 5
      {"5.0", "5", 0},         // a missing part counts as 0
      {"5.", "5.0.0", 0},      // an empty part too
      {"V 5.2", "5.2", 0},     // leading non-digits are skipped
      {"5,2", "5", 0},         // only "." separates parts
      {"5, 0, 1", "5.9", -1},  // ... so this is just 5
      {"5.2a.7", "5.2.7", 0},  // a part is its leading digits
      {"5.x.7", "5.0.7", 0},   // no leading digits: 0
      {"abc", "0", 0},         // no digit at all compares as 0
      {"", "0.0", 0},
      {"", "0.1", -1},
      {"1.10", "1.9", 1},   // parts compare as numbers, not text
      {"1.010", "1.9", 1},  // leading zeros do not count
      {"99999999999999999999999", "99999999999999999999998", 1},  // no overflow
      {"4294967296", "0", 1},                                     // would wrap to 0 in 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
