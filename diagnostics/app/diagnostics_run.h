// One run of the diagnostics tool: options, lists, module checks and the report, as text.
#pragma once

#include <string>

struct RunResult {
  std::string output;  // everything for standard output, in UTF-8
  int exitStatus = 0;
  bool waitForReturn = false;  // "/w": wait for a key press once the output is written
};

RunResult runDiagnostics(int argc, const char* const* argv);
