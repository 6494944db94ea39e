/*
 * Collects checked modules and prints them as a table with fixed-width columns. Comparing a
 * version with its bounds and adding an entry both widen the stored column widths, so format,
 * which only reads them, must come after every module has been compared and added. Each column
 * starts from a minimum width that its heading fits.
 */
#include "module_report.h"

#include <algorithm>
#include <cstdio>

#include "version_compare.h"

namespace {

constexpr size_t kStatusWidth = 10;
// The name columns and the version columns are set apart by this many blanks beyond their widths.
constexpr size_t kNameGap = 3;
constexpr size_t kVersionGap = 1;

// Text longer than width is written whole, never cut, and then gets no blanks after it.
void appendPadded(std::string& out, std::string_view text, size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

void appendDateTime(std::string& out, const LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "%02u/%02u/%04u %02u:%02u:%02u  ", t.month, t.day, t.year,
                t.hour, t.minute, t.second);
  out += text;
}

}  // namespace

const char* statusText(ModuleStatus status) {
  switch (status) {
    case ModuleStatus::invalidFile:
      return "INVALID FILE";
    case ModuleStatus::tooOld:
      return "TOO OLD";
    case ModuleStatus::passed:
      return "passed";
    case ModuleStatus::tooNew:
      return "TOO NEW";
    case ModuleStatus::noVersionInformation:
      return "NO VERSION INFORMATION";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "";
}

const char* runStatusText(int status) {
  switch (status) {
    case 0:
      return "No error";
    case 1:
      return "File not found";
    case 2:
      return "Not a PE file";
    case 3:
      return "General failure";
    default:
      return "<Error ?}";
  }
}

// Only these exact spellings mean no bound; "0.0", for example, still takes part in the
// comparison.
bool isBoundGiven(std::string_view bound) {
  return !bound.empty() && bound != "0" && bound != " ";
}

std::string shownBound(std::string_view bound) {
  return isBoundGiven(bound) ? std::string(bound) : std::string("---");
}

// The result points into path and lives no longer than it. A path without a backslash comes back
// whole, as for a missing module listed by its bare name.
std::string_view moduleName(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void ModuleReport::widenVersion(size_t length) {
  versionWidth_ = std::max(versionWidth_, length);
}

ModuleStatus ModuleReport::compareWithBounds(std::string_view version, std::string_view minimum,
                                             std::string_view maximum) {
  widenVersion(version.size());
  ModuleStatus status = ModuleStatus::passed;
  if (isBoundGiven(minimum)) {
    widenVersion(minimum.size());
    // An empty version is compared like any other. With version 4.5, minimum 5.0 and maximum 4.0
    // this sets tooOld, and the test below then replaces it with tooNew.
    if (compareVersions(minimum, version) > 0) status = ModuleStatus::tooOld;
  }
  if (isBoundGiven(maximum)) {
    widenVersion(maximum.size());
    if (compareVersions(version, maximum) > 0) status = ModuleStatus::tooNew;
  }
  return status;
}

void ModuleReport::add(ModuleEntry entry) {
  // Measured before entry is moved into the list, because its path is gone from it afterwards.
  const size_t nameLength = moduleName(entry.fullPath).size();
  nameWidthAll_ = std::max(nameWidthAll_, nameLength);
  // Modules without version information count here as well, though format hides them unless
  // showAll is set, so the column can be wider than the rows shown need.
  if (entry.status != ModuleStatus::passed) {
    nameWidthFailed_ = std::max(nameWidthFailed_, nameLength);
  }
  entries_.push_back(std::move(entry));
}

std::string ModuleReport::format(const Options& options) const {
  // If the longest name counted has 12 characters, the column is 15 wide; with names of 7 or fewer
  // it stays at 10.
  const size_t nameWidth = (options.showAll ? nameWidthAll_ : nameWidthFailed_) + kNameGap;
  const size_t versionWidth = versionWidth_ + kVersionGap;
  const bool times = options.writeTimes || options.linkTimes;
  std::string out;
  const auto appendHeading = [&](const char* const(&columns)[5], const char* date, const char* time,
                                 const char* path) {
    const size_t widths[5] = {nameWidth, kStatusWidth, versionWidth, versionWidth, versionWidth};
    for (int i = 0; i < 5; ++i) appendPadded(out, columns[i], widths[i]);
    if (times) {
      appendPadded(out, date, 10);
      out += ' ';
      appendPadded(out, time, 10);
      out += "  ";
    }
    if (options.fullPath) out += path;
    out += '\n';
  };
  appendHeading({"Module", "Status", "Version", "Min Version", "Max Version"}, "Date", "Time",
                "Full Path");
  appendHeading({"======", "======", "=======", "===========", "==========="},
                "====", "====", "=========");

  bool printedRow = false;
  // Walks backwards because entries_ is in the order checked and the latest module is to come
  // first.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const ModuleEntry& entry = *it;
    // A module that is found but cannot be loaded fails as surely as one of the wrong version:
    // hiding it would let the closing line claim a pass.
    const bool failed = entry.status == ModuleStatus::tooOld ||
                        entry.status == ModuleStatus::tooNew ||
                        entry.status == ModuleStatus::invalidFile;
    // A missing module passes this filter through its tooOld status, the default in ModuleEntry.
    if (!options.showAll && !failed) continue;
    printedRow = true;
    appendPadded(out, moduleName(entry.fullPath), nameWidth);
    // The row ends here: bounds, times, path and verbose line are left out for a module that was
    // not found.
    if (!entry.found) {
      out += "MISSING \n";
      continue;
    }
    appendPadded(out, statusText(entry.status), kStatusWidth);
    // Without a version resource the three columns are skipped rather than filled with blanks, so
    // times and path follow the status directly.
    if (entry.status != ModuleStatus::invalidFile && entry.hasVersionResource) {
      appendPadded(out, entry.version, versionWidth);
      appendPadded(out, entry.minimum, versionWidth);
      appendPadded(out, entry.maximum, versionWidth);
    }
    if (options.writeTimes && entry.writeTime) appendDateTime(out, *entry.writeTime);
    if (options.linkTimes && entry.linkTime) appendDateTime(out, *entry.linkTime);
    if (options.fullPath) out += "(" + entry.fullPath + ")";
    out += '\n';
    if (options.verbose && entry.verbose) {
      out += "  " + entry.verbose->first + " " + entry.verbose->second + "\n";
    }
  }
  // With showAll every entry prints a row, so this line then appears only for an empty report.
  if (!printedRow) out += "The system passed all diagnostics \n";
  return out;
}
