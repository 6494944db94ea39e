// urlrelay's main sequence: find the browser window that shows a service page and act on it.
#pragma once

#include <string_view>

namespace urlrelay {

// Runs the whole program on its command line; returns the exit status: 0, or the error code of the
// first step that failed (later steps still run).
unsigned long runRelay(std::string_view commandLine);

}  // namespace urlrelay
