// The peer benchmark's figures: medians and 95th percentiles of the runs, the markdown table and
// the raw per-run lines.
#pragma once

#include <string>
#include <vector>

#include "change_run.h"

struct Figures {
  double median = -1, p95 = -1;  // -1: no value
  size_t count = 0, timeouts = 0;
};
Figures figuresOf(std::vector<double> values, size_t timeouts = 0);

enum class Measure { kExact, kFirstUpdate, kBytes };
Figures figuresOf(const std::vector<ChangeOutcome>& outcomes, const std::string& change,
                  const std::string& viewer, Measure measure);

// CPU seconds a minute: the server's own processes, and the Wine server's and X server's.
struct CpuUse {
  double server = 0, wineserver = 0, xserver = 0;
  double platform() const { return wineserver + xserver; }
};

struct CpuRow {
  std::string label;
  std::vector<double> values;  // one per viewer, -1 when not measured
};

// The table: one column per viewer (the first is the engine, the second the peer the ratios
// are taken to), rows of exact times, first-update times and bytes for each change, then CPU.
std::string markdownTable(const std::vector<ChangeOutcome>& outcomes,
                          const std::vector<std::string>& changes,
                          const std::vector<std::string>& viewers, const std::vector<CpuRow>& cpu);

// One line per viewer and run, comma-separated with a header line.
std::string rawLines(const std::string& pass, const std::vector<ChangeOutcome>& outcomes,
                     bool header);
// One line per rectangle each viewer drew after each change (ms after it, and where).
std::string timelineLines(const std::string& pass, const std::vector<ChangeOutcome>& outcomes,
                          bool header);
