// Feeds arbitrary browser replies through everything urlrelay does with them, and checks that the
// RunOnce command and the DDE item keep the URL inside its one argument.
#include <cstddef>
#include <cstdint>
#include <string>

#include "relay_text.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool endsOrSplitsArgument(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F || c == '"' || c == '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace urlrelay;
  (void)parseWindowList(data, size);
  const std::optional<std::string> url = parseWindowInfoUrl(data, size);
  if (!url) return 0;

  (void)isServicePageUrl(*url);
  const ServerSplit split = splitServer(*url);
  const std::string_view trimmed = fromFirstH(*url);
  (void)restartPage(trimmed);

  const std::string argument = encodeCommandArgument(trimmed);
  for (char c : argument) check(!endsOrSplitsArgument(c));
  const std::string command = buildRestartCommand({true, "ff.exe %1 -x"}, trimmed);
  check(command == "ff.exe \"" + argument + "\" -x");

  const std::string item = openUrlItem(pluginTestPage(split, trimmed), 0x10);
  const std::string tail = ",,0x000010,0x1";
  check(item.size() >= tail.size() && item.find(',') == item.size() - tail.size());
  return 0;
}
