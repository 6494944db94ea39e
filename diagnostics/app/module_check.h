// Finding one module the way the system would load it, and judging its image and version.
#pragma once

#include <string>

#include "module_report.h"

// Paths and names are UTF-8. The full path of name on the standard search path for executables;
// false when it is not there or the path would not fit MAX_PATH.
bool searchModule(const std::string& name, std::string& fullPath);

struct ModuleFacts {
  bool validImage = false;
  bool hasLinkTime = false;
  LocalTime linkTime;
  bool hasWriteTime = false;
  LocalTime writeTime;
  bool hasVersionResource = false;
  // The version string, at most kMaxVersionLength; empty when the resource lacks the names or
  // its strings cannot be read.
  std::string version;
  std::optional<std::pair<std::string, std::string>> verbose;  // first name held, from CompanyName
};

// Version strings longer than this many characters are cut.
inline constexpr size_t kMaxVersionLength = 39;

// Maps the file read-only to check its image, then reads its times and version resource. The
// version string is looked up from FileVersion on when compareFileVersion, else ProductVersion.
ModuleFacts inspectModule(const std::string& fullPath, bool compareFileVersion);
