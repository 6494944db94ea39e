// Ordering of dotted decimal version strings as they appear in dependency lists and version
// resources ("5.0.1", "V 5.2", "4,0,0,1").
#pragma once

#include <string_view>

// Negative when a is older than b, zero when equal, positive when a is newer. Leading non-digits
// are skipped; parts are separated by "." only and read as their leading decimal digits (0 when
// none); a string that has run out of parts contributes 0. Parts of any length compare by value.
int compareVersions(std::string_view a, std::string_view b);
