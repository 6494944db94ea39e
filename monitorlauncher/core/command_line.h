// The launcher's command-line scan. A switch starts after any "-" or "/" and runs to the end of
// the line, so only a last switch can match; a separator inside the program path just moves the
// scan on to the next one.
#pragma once

#include <string_view>

namespace pxclient {

enum class LaunchMode { Run, Embedding, RegServer, UnregServer };

// Compares a switch text with a switch name without regard to case; true when equal.
using SwitchCompare = bool (*)(std::wstring_view text, std::wstring_view name);

// ASCII letters fold, everything else compares as is.
bool equalIgnoringAsciiCase(std::wstring_view text, std::wstring_view name);

// Scans the whole command line (program path included). Linear in its length.
LaunchMode scanCommandLine(std::wstring_view line, SwitchCompare compare = equalIgnoringAsciiCase);

}  // namespace pxclient
