// Any bytes as an image file and as its version resource: both readers must stay inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "image_check.h"
#include "version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  const std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  const ImageCheck image = checkImage(copy.get(), size);
  if (image.valid && size < kMinImageSize) std::abort();

  std::u16string value;
  size_t name = 0;
  findFirstVersionName(copy.get(), size, 0x0409, 0, value, &name);
  if (value.size() > size / 2) std::abort();
  return 0;
}
