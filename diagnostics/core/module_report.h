// The checked modules, their statuses and the fixed-width report printed from them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"

enum class ModuleStatus : int {
  invalidFile = 0,
  tooOld = 1,  // also every module that was not found
  passed = 2,
  tooNew = 3,
  noVersionInformation = 4,
};

const char* statusText(ModuleStatus status);

// Overall status of a run, for the "Error: %s" line.
inline constexpr int kRunNoError = 0;
inline constexpr int kRunFileNotFound = 1;
inline constexpr int kRunGeneralFailure = 3;
const char* runStatusText(int status);

// Broken-down local time, for the date and time columns.
struct LocalTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct ModuleEntry {
  std::string fullPath;  // where it was found, or the name as listed when it was not
  std::string minimum;   // as shown: the listed bound, or "---" when there is none
  std::string maximum;
  std::string version;  // the version string read from the resource, empty when none
  bool found = false;
  bool compareFileVersion = false;
  bool hasVersionResource = false;
  ModuleStatus status = ModuleStatus::tooOld;
  std::optional<LocalTime> writeTime;
  std::optional<LocalTime> linkTime;  // valid images only
  // The first version-resource name the file holds, with its value, for "/v".
  std::optional<std::pair<std::string, std::string>> verbose;
};

// A listed bound takes part in the comparison unless it is absent, "0" or a single blank.
bool isBoundGiven(std::string_view bound);
// The bound as shown in the report.
std::string shownBound(std::string_view bound);

// The part of a path after its last backslash.
std::string_view moduleName(std::string_view path);

class ModuleReport {
 public:
  // Status of a valid image whose version string is version: "TOO OLD" below a given minimum,
  // "TOO NEW" above a given maximum (that test comes second and wins), else "passed". Widens the
  // version column by the version and by every bound that took part.
  ModuleStatus compareWithBounds(std::string_view version, std::string_view minimum,
                                 std::string_view maximum);

  // Stores a checked module; the report lists the latest first.
  void add(ModuleEntry entry);

  // Header, underline, one row per shown module and, when no row was shown, the closing line.
  // Without "/d" only failures are shown: missing modules, invalid images and version failures.
  std::string format(const Options& options) const;

  size_t size() const { return entries_.size(); }

 private:
  void widenVersion(size_t length);

  std::vector<ModuleEntry> entries_;  // in the order checked
  size_t nameWidthAll_ = 7;
  size_t nameWidthFailed_ = 7;
  size_t versionWidth_ = 11;
};
