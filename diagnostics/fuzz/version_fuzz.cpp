// Two version strings from any bytes: the comparison must be total and antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "version_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t split = all.find('\n');
  const std::string_view a = all.substr(0, split);
  const std::string_view b =
      split == std::string_view::npos ? std::string_view() : all.substr(split + 1);
  const int ab = compareVersions(a, b);
  if (ab != -compareVersions(b, a)) std::abort();
  if (compareVersions(a, a) != 0) std::abort();
  return 0;
}
