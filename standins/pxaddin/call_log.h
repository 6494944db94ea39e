// The stand-in's record of every call, for tests in other processes: one line per call appended
// to the file named by the environment variable PXADDIN7_LOG (nothing is written without it).
#pragma once

#include <windows.h>

namespace pxaddin {

// Appends "<pid> <text>\r\n" as one write, so lines of several processes do not interleave.
void recordCall(const wchar_t* format, ...) noexcept;

}  // namespace pxaddin
