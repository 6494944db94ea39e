/*
 * Turns the text of a dependency list into numbered entries. The size check, the cut at the first
 * NUL and the parser are independent steps that share only the separator set and the limits from
 * the header.
 */
#include "dependency_list.h"

#include <array>

ListTextCheck checkListText(std::string_view data) {
  return data.size() > kMaxListBytes ? ListTextCheck::tooLarge : ListTextCheck::ok;
}

ListText listTextBeforeNul(std::string_view data) {
  const size_t nul = data.find('\0');
  if (nul == std::string_view::npos) return {data, false};
  std::string ignorable(kTokenSeparators);
  ignorable += '\0';
  // Looks past the NUL for real content: "a\0\0\n" is not reported as cut, "a\0b" is.
  const bool cut = data.find_first_not_of(ignorable, nul) != std::string_view::npos;
  return {data.substr(0, nul), cut};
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
    // Entries with an overlong token are stored too, so they use up a number and later entries
    // keep their true position.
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
