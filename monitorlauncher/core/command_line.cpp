#include "command_line.h"

namespace pxclient {
namespace {

struct SwitchName {
  std::wstring_view name;
  LaunchMode mode;
};

constexpr SwitchName kSwitches[] = {
    {L"UnregServer", LaunchMode::UnregServer},
    {L"RegServer", LaunchMode::RegServer},
    {L"Embedding", LaunchMode::Embedding},
};

constexpr size_t kLongestComparedText = 256;

wchar_t foldAscii(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

}  // namespace

bool equalIgnoringAsciiCase(std::wstring_view text, std::wstring_view name) {
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (foldAscii(text[i]) != foldAscii(name[i])) return false;
  }
  return true;
}

LaunchMode scanCommandLine(std::wstring_view line, SwitchCompare compare) {
  size_t next = line.find_first_of(L"-/");
  while (next != std::wstring_view::npos) {
    const std::wstring_view text = line.substr(next + 1);
    // Only the last few separators can start a text short enough to be a switch name, even for a
    // compare that skips ignorable characters: longer texts are not compared, so the scan stays
    // linear however long the line is.
    if (text.size() <= kLongestComparedText) {
      for (const SwitchName& s : kSwitches) {
        if (compare(text, s.name)) return s.mode;
      }
    }
    next = line.find_first_of(L"-/", next + 1);
  }
  return LaunchMode::Run;
}

}  // namespace pxclient
