// Dependency lists: plain text naming modules with version bounds, four tokens per entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A token, like any path the tool builds, must fit a MAX_PATH buffer with its terminator.
inline constexpr size_t kMaxTokenLength = 259;
// Real lists name a few dozen modules; anything this large is not a dependency list.
inline constexpr size_t kMaxListBytes = 1024 * 1024;
// Tokens are separated by runs of these; line breaks carry no meaning.
inline constexpr std::string_view kTokenSeparators{" ,\t\n\r"};

struct DependencyEntry {
  unsigned number = 0;        // 1-based position in the list, for messages
  bool tokenTooLong = false;  // the fields are left empty then
  std::string target;
  std::string minimum;
  std::string maximum;
  std::string kind;
};

enum class ListTextCheck { ok, tooLarge };

ListTextCheck checkListText(std::string_view data);

// The list's text ends at its first NUL byte, as a C string does: a list saved with a terminating
// NUL or padded with NULs reads whole, while a binary or UTF-16 file yields at most the entries
// before its first NUL.
struct ListText {
  std::string_view text;
  // Something other than NULs and separators follows the first NUL, so entries may be lost.
  bool cutAtNul = false;
};
ListText listTextBeforeNul(std::string_view data);

// Entries in file order; a trailing group of fewer than four tokens is dropped. An entry with a
// token longer than kMaxTokenLength keeps its place so that the following entries stay aligned.
std::vector<DependencyEntry> parseDependencyList(std::string_view data);
