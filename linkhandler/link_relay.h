// urlrelay's main sequence: find the browser window that shows a service page and act on it.
#pragma once

#include <string_view>

namespace urlrelay {

// Runs the whole program on its command line; returns the exit status.
unsigned long runRelay(std::string_view commandLine);

}  // namespace urlrelay
