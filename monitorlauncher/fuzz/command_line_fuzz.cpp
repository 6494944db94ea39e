// The command-line scan on arbitrary UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring line;
  for (size_t i = 0; i + 1 < size; i += 2)
    line.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  const pxclient::LaunchMode mode = pxclient::scanCommandLine(line);
  // Whatever was found must be what the line ends with.
  if (mode == pxclient::LaunchMode::RegServer &&
      !pxclient::equalIgnoringAsciiCase(std::wstring_view(line).substr(line.size() - 9),
                                        L"RegServer")) {
    __builtin_trap();
  }
  return 0;
}
