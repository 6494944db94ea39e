#include "dependency_list.h"

#include <array>

ListTextCheck checkListText(std::string_view data) {
  if (data.size() > kMaxListBytes) return ListTextCheck::tooLarge;
  if (data.find('\0') != std::string_view::npos) return ListTextCheck::notText;
  return ListTextCheck::ok;
}

std::vector<DependencyEntry> parseDependencyList(std::string_view data) {
  std::vector<DependencyEntry> entries;
  std::array<std::string_view, 4> group;
  size_t filled = 0;
  size_t pos = 0;
  while (true) {
    pos = data.find_first_not_of(kTokenSeparators, pos);
    if (pos == std::string_view::npos) break;
    size_t end = data.find_first_of(kTokenSeparators, pos);
    if (end == std::string_view::npos) end = data.size();
    group[filled++] = data.substr(pos, end - pos);
    pos = end;
    if (filled < group.size()) continue;
    filled = 0;
    DependencyEntry entry;
    entry.number = static_cast<unsigned>(entries.size() + 1);
    for (const std::string_view token : group) {
      if (token.size() > kMaxTokenLength) entry.tokenTooLong = true;
    }
    if (!entry.tokenTooLong) {
      entry.target = group[0];
      entry.minimum = group[1];
      entry.maximum = group[2];
      entry.kind = group[3];
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}
