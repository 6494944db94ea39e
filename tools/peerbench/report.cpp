/*
 * Turns measured outcomes into text: a markdown table of medians and 95th percentiles, and two
 * comma-separated listings. For the table, markdownTable() has figuresOf() reduce the runs of one
 * change, viewer and measure to figures, which the small helpers format into cells, ratios and
 * rows. A negative figure means no value and passes through the helpers until it is written as a
 * dash. The listings skip the statistics and walk the outcomes directly.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Precision falls as the value grows: 0.0123 gives 0.012, 3.14159 gives 3.1 and 47.6 gives 48.
// Cutting off below 0.005 also keeps %.2g from switching to exponents.
std::string number(double v) {
  if (v < 0) return "–";
  if (v < 0.005) return "0";
  char text[32];
  if (v >= 1000) {
    // Thousands grouped, as the tables write them.
    std::string digits = std::to_string(std::llround(v)), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
      // A comma goes where the digits left are a multiple of three: 1234567 gets one at i = 1 (6
      // left) and at i = 4 (3 left).
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
      grouped += digits[i];
    }
    return grouped;
  } else if (v >= 10) {
    snprintf(text, sizeof(text), "%.0f", v);
  } else {
    snprintf(text, sizeof(text), "%.2g", v);
  }
  return text;
}

std::string pair(const Figures& f) {
  // The dash is for no runs at all. If three runs all timed out, the cell reads "– / – (3 timed
  // out)", so the failures still show.
  if (f.count == 0 && f.timeouts == 0) return "–";
  std::string cell = number(f.median) + " / " + number(f.p95);
  if (f.timeouts) cell += " (" + std::to_string(f.timeouts) + " timed out)";
  return cell;
}

std::string ratio(double a, double b) {
  // Covers an absent value on either side as well as division by zero.
  if (a < 0 || b <= 0) return "–";
  char text[32];
  snprintf(text, sizeof(text), "%.1f", a / b);
  return text;
}

std::string row(const std::string& label, const std::vector<std::string>& cells,
                const std::string& ratioCell) {
  std::string line = "| " + label;
  for (const std::string& c : cells) line += " | " + c;
  return line + " | " + ratioCell + " |\n";
}

}  // namespace

// The values come by copy, so sorting leaves the caller's order alone. Without values, median and
// p95 stay -1 but the timeouts are still reported.
Figures figuresOf(std::vector<double> values, size_t timeouts) {
  Figures f;
  f.timeouts = timeouts;
  f.count = values.size();
  if (values.empty()) return f;
  std::sort(values.begin(), values.end());
  // Ten values give the mean of the 5th and 6th as median, and ceil(9.5) = 10 makes the largest
  // the p95. With 30 values, ceil(28.5) = 29 picks index 28.
  const size_t n = values.size();
  f.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  // Nearest rank: the smallest value at or above 95 % of the runs.
  f.p95 = values[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1];
  return f;
}

Figures figuresOf(const std::vector<ChangeOutcome>& outcomes, const std::string& change,
                  const std::string& viewer, Measure measure) {
  std::vector<double> values;
  size_t timeouts = 0;
  for (const ChangeOutcome& o : outcomes) {
    // Runs in which the change was not made count neither as values nor as timeouts.
    if (o.change != change || !o.made) continue;
    for (const ViewerOutcome& v : o.viewers) {
      if (v.viewer != viewer) continue;
      switch (measure) {
        case Measure::kExact:
          if (v.timedOut) {
            ++timeouts;
          } else {
            values.push_back(v.exactMs);
          }
          break;
        case Measure::kFirstUpdate:
          if (v.firstMs < 0) {
            ++timeouts;
          } else {
            values.push_back(v.firstMs);
          }
          break;
        // Bytes are taken from timed-out runs too, so these cells never carry a timeout note.
        case Measure::kBytes:
          values.push_back(static_cast<double>(v.bytes));
          break;
      }
    }
  }
  return figuresOf(values, timeouts);
}

// Needs at least two viewers, and at least two values in each CPU row, because the ratios read
// index 0 and 1.
std::string markdownTable(const std::vector<ChangeOutcome>& outcomes,
                          const std::vector<std::string>& changes,
                          const std::vector<std::string>& viewers, const std::vector<CpuRow>& cpu) {
  std::string table = "| change | " + viewers[0] + " exact median / p95 (ms)";
  for (size_t i = 1; i < viewers.size(); ++i) table += " | " + viewers[i];
  table += " | ratio to " + viewers[1] + " (median / p95) |\n|---";
  // The change column is already open; the loop adds one per viewer and one for the ratio, so
  // three viewers make five columns.
  for (size_t i = 0; i <= viewers.size(); ++i) table += "|---";
  table += "|\n";
  const struct {
    Measure measure;
    const char* lead;
  } parts[] = {{Measure::kExact, ""},
               {Measure::kFirstUpdate, "first update (ms): "},
               {Measure::kBytes, "bytes per change: "}};
  for (const auto& part : parts) {
    for (const std::string& change : changes) {
      std::vector<std::string> cells;
      std::vector<Figures> figures;
      for (const std::string& viewer : viewers) {
        figures.push_back(figuresOf(outcomes, change, viewer, part.measure));
        cells.push_back(pair(figures.back()));
      }
      table += row(part.lead + change, cells,
                   ratio(figures[0].median, figures[1].median) + " / " +
                       ratio(figures[0].p95, figures[1].p95));
    }
  }
  for (const CpuRow& c : cpu) {
    std::vector<std::string> cells;
    for (double v : c.values) cells.push_back(v < 0 ? "–" : number(v));
    table += row(c.label, cells, ratio(c.values[0], c.values[1]));
  }
  return table;
}

std::string rawLines(const std::string& pass, const std::vector<ChangeOutcome>& outcomes,
                     bool header) {
  std::string text;
  if (header) {
    text +=
        "pass,change,run,made_at_ns,took_us,area_x,area_y,area_w,area_h,viewer,first_ms,"
        "exact_ms,timed_out,bytes,rects,differing_at_end,problem\n";
  }
  char line[512];
  for (const ChangeOutcome& o : outcomes) {
    // An outcome without viewers still gets a line, so that its problem is kept. The eight commas
    // leave the seven viewer columns blank and problem in the 17th, as in the header.
    if (o.viewers.empty()) {
      snprintf(line, sizeof(line), "%s,%s,%d,%lld,%lld,%d,%d,%d,%d,,,,,,,,\"%s\"\n", pass.c_str(),
               o.change.c_str(), o.run, static_cast<long long>(o.madeAt),
               static_cast<long long>(o.tookUs), o.area.x, o.area.y, o.area.w, o.area.h,
               o.problem.c_str());
      text += line;
    }
    for (const ViewerOutcome& v : o.viewers) {
      snprintf(line, sizeof(line),
               "%s,%s,%d,%lld,%lld,%d,%d,%d,%d,%s,%.3f,%.3f,%d,%llu,%llu,%llu,\"%s\"\n",
               pass.c_str(), o.change.c_str(), o.run, static_cast<long long>(o.madeAt),
               static_cast<long long>(o.tookUs), o.area.x, o.area.y, o.area.w, o.area.h,
               v.viewer.c_str(), v.firstMs, v.exactMs, v.timedOut ? 1 : 0,
               static_cast<unsigned long long>(v.bytes), static_cast<unsigned long long>(v.rects),
               static_cast<unsigned long long>(v.differingAtEnd), o.problem.c_str());
      text += line;
    }
  }
  return text;
}

// A viewer that drew nothing for a change gives no line here, whereas rawLines() still lists it.
std::string timelineLines(const std::string& pass, const std::vector<ChangeOutcome>& outcomes,
                          bool header) {
  std::string text = header ? "pass,change,run,viewer,ms,x,y,w,h\n" : "";
  char line[256];
  for (const ChangeOutcome& o : outcomes) {
    for (const ViewerOutcome& v : o.viewers) {
      for (const ViewerOutcome::Drawn& d : v.drawn) {
        snprintf(line, sizeof(line), "%s,%s,%d,%s,%.3f,%d,%d,%d,%d\n", pass.c_str(),
                 o.change.c_str(), o.run, v.viewer.c_str(), d.ms, d.rect.x, d.rect.y, d.rect.w,
                 d.rect.h);
        text += line;
      }
    }
  }
  return text;
}
