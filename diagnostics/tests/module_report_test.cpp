/*
 * Fixes the exact text of the module report, from the bounds check that gives a status to the
 * finished table. Entries are built by two small helpers, added to a report and formatted under
 * different options, and the whole output is compared, blanks included. Column widths depend on
 * what the report has been given before format() runs, so the entries of a test affect each
 * other's rows.
 */
#include "module_report.h"

#include <gtest/gtest.h>

namespace {

// The default bounds are the text shown for an absent bound. An invalid image keeps
// hasVersionResource true here, so its row must lose the version columns because of its status.
ModuleEntry checked(const char* path, ModuleStatus status, const char* version = "",
                    const char* minimum = "---", const char* maximum = "---") {
  ModuleEntry entry;
  entry.fullPath = path;
  entry.found = true;
  entry.hasVersionResource = status != ModuleStatus::noVersionInformation;
  entry.status = status;
  entry.version = version;
  entry.minimum = minimum;
  entry.maximum = maximum;
  return entry;
}

// Leaves all but the path at its defaults, which the report shows as MISSING.
ModuleEntry missing(const char* name) {
  ModuleEntry entry;
  entry.fullPath = name;
  return entry;
}

// The header at its narrowest: 10 characters each for module and status, 12 for each version
// column.
constexpr char kHeader[] =
    "Module    Status    Version     Min Version Max Version \n"
    "======    ======    =======     =========== =========== \n";

TEST(ModuleReportTest, ComparesWithBoundsAndWidensTheVersionColumn) {
  struct Case {
    const char* version;
    const char* minimum;
    const char* maximum;
    ModuleStatus expected;
  };
  // A bound of "0" sets no limit; otherwise 5 against a maximum of "0" would be too new. In the
  // fifth case 1 is below 2 and also above 0.5, and the later test decides.
  const Case cases[] = {
      {"3.9.1", "4.0", "0", ModuleStatus::tooOld},
      {"5.0.0.1", "0", "5", ModuleStatus::tooNew},
      {"5", "5.0", "0", ModuleStatus::passed},
      {"1", "2", "0.5", ModuleStatus::tooNew},  // the maximum test comes second and wins
      {"9", "", " ", ModuleStatus::passed},     // absent bounds
  };
  for (const Case& c : cases) {
    // Each case needs a fresh report, because comparing also changes the column width kept in it.
    ModuleReport report;
    EXPECT_EQ(report.compareWithBounds(c.version, c.minimum, c.maximum), c.expected)
        << c.version << " " << c.minimum << " " << c.maximum;
  }
  EXPECT_EQ(shownBound("0"), "---");
  EXPECT_EQ(shownBound(""), "---");
  EXPECT_EQ(shownBound("4.0"), "4.0");

  // A bound that took part and a version read for a comparison widen the column (to 13 + 1).
  ModuleReport report;
  report.compareWithBounds("1.2.3.4567890", "0", "0");
  report.add(checked("C:\\x\\a.dll", ModuleStatus::passed, "1.2.3.4567890"));
  Options all;
  all.showAll = true;
  // All three version columns take the new width, not only the one with the long value.
  EXPECT_EQ(report.format(all),
            "Module    Status    Version       Min Version   Max Version   \n"
            "======    ======    =======       ===========   ===========   \n"
            "a.dll     passed    1.2.3.4567890 ---           ---           \n");
}

TEST(ModuleReportTest, WithoutDShowsOnlyFailuresLatestFirst) {
  ModuleReport report;
  report.add(checked("C:\\sys\\first.dll", ModuleStatus::passed, "1.0"));
  report.add(missing("gone.dll"));
  report.add(checked("C:\\sys\\old.dll", ModuleStatus::tooOld, "3.9.1", "4.0"));
  report.add(checked("C:\\sys\\bad.dll", ModuleStatus::invalidFile));
  report.add(checked("C:\\sys\\plain.dll", ModuleStatus::noVersionInformation));
  report.add(checked("C:\\sys\\new.dll", ModuleStatus::tooNew, "5.0.0.1", "---", "5"));
  // This name has 28 characters but belongs to a module that passed, so it widens the column only
  // when all modules are shown.
  report.add(checked("C:\\sys\\a_very_long_passing_name.dll", ModuleStatus::passed, "2"));
  // Missing modules, invalid images and version failures show; the name column without /d is
  // widened by every module not passed, shown or not: here by "plain.dll" (9 + 3).
  Options none;
  // Rows come out in the reverse of the order in which they were added. "INVALID FILE" is longer
  // than the 10-character status column and simply ends the row.
  EXPECT_EQ(report.format(none),
            "Module      Status    Version     Min Version Max Version \n"
            "======      ======    =======     =========== =========== \n"
            "new.dll     TOO NEW   5.0.0.1     ---         5           \n"
            "bad.dll     INVALID FILE\n"
            "old.dll     TOO OLD   3.9.1       4.0         ---         \n"
            "gone.dll    MISSING \n");
  // With /d every module shows, the name column takes the long passing name, and "INVALID FILE"
  // and "NO VERSION INFORMATION" rows carry no version columns.
  Options all;
  all.showAll = true;
  // Pads to the expected column of 31: the longest name, 28, plus 3 blanks.
  const auto name = [](std::string text) {
    text.resize(28 + 3, ' ');
    return text;
  };
  EXPECT_EQ(report.format(all),
            name("Module") + "Status    Version     Min Version Max Version \n" + name("======") +
                "======    =======     =========== =========== \n" +
                name("a_very_long_passing_name.dll") +
                "passed    2           ---         ---         \n" + name("new.dll") +
                "TOO NEW   5.0.0.1     ---         5           \n" + name("plain.dll") +
                "NO VERSION INFORMATION\n" + name("bad.dll") + "INVALID FILE\n" + name("old.dll") +
                "TOO OLD   3.9.1       4.0         ---         \n" + name("gone.dll") +
                "MISSING \n" + name("first.dll") +
                "passed    1.0         ---         ---         \n");
}

TEST(ModuleReportTest, ClosingLineOnlyWhenNoRowWasShown) {
  ModuleReport report;
  report.add(checked("C:\\a.dll", ModuleStatus::passed, "1"));
  // The only module passed and is hidden without showAll, so no row appears and the closing line
  // does.
  EXPECT_EQ(report.format(Options()),
            std::string(kHeader) + "The system passed all diagnostics \n");
  Options all;
  all.showAll = true;
  // A shown row suppresses the closing line even though its module passed.
  EXPECT_EQ(report.format(all).find("The system passed"), std::string::npos);
  // An empty report has no rows under any options, so it also ends with the closing line.
  EXPECT_EQ(ModuleReport().format(all),
            std::string(kHeader) + "The system passed all diagnostics \n");
}

TEST(ModuleReportTest, TimesPathsAndVerboseColumns) {
  ModuleReport report;
  ModuleEntry entry = checked("C:\\dir\\old.dll", ModuleStatus::tooOld, "1", "2");
  // The fields run from year to second, while the report prints the month first: 2001, 2, 3
  // becomes 02/03/2001.
  entry.writeTime = LocalTime{2001, 2, 3, 4, 5, 6};
  entry.linkTime = LocalTime{1999, 12, 31, 23, 59, 58};
  entry.verbose = {{"CompanyName", "Tamsel Inc."}};
  report.add(entry);
  ModuleEntry invalid = checked("C:\\dir\\bad.dll", ModuleStatus::invalidFile);
  // Only the write time is set, so this row has a single time, which follows the status text with
  // no blank between.
  invalid.writeTime = LocalTime{2020, 10, 11, 12, 13, 14};
  report.add(invalid);
  // The name shown is the part after the last backslash, and the row stops at MISSING even with
  // times and full path switched on.
  report.add(missing("C:\\nowhere\\gone"));

  Options o;
  // With both times on, the header still has one Date and Time pair while a row carries two, write
  // time first. The path therefore does not line up under its heading.
  o.showAll = o.verbose = o.writeTimes = o.linkTimes = o.fullPath = true;
  EXPECT_EQ(
      report.format(o),
      "Module    Status    Version     Min Version Max Version Date       Time        Full Path\n"
      "======    ======    =======     =========== =========== ====       ====        =========\n"
      "gone      MISSING \n"
      "bad.dll   INVALID FILE10/11/2020 12:13:14  (C:\\dir\\bad.dll)\n"
      "old.dll   TOO OLD   1           2           ---         02/03/2001 04:05:06  "
      "12/31/1999 23:59:58  (C:\\dir\\old.dll)\n"
      "  CompanyName Tamsel Inc.\n");
  // /l alone: one pair of date columns in the header, the link time in the row.
  Options link;
  link.linkTimes = true;
  // The invalid module has no link time, so nothing follows its status here.
  EXPECT_EQ(report.format(link),
            "Module    Status    Version     Min Version Max Version Date       Time        \n"
            "======    ======    =======     =========== =========== ====       ====        \n"
            "gone      MISSING \n"
            "bad.dll   INVALID FILE\n"
            "old.dll   TOO OLD   1           2           ---         12/31/1999 23:59:58  \n");
}

TEST(ModuleReportTest, StatusTexts) {
  EXPECT_STREQ(runStatusText(0), "No error");
  EXPECT_STREQ(runStatusText(1), "File not found");
  EXPECT_STREQ(runStatusText(2), "Not a PE file");
  EXPECT_STREQ(runStatusText(3), "General failure");
  // Codes on either side of 0 to 3 give the same fixed text, so a negative code must not be used
  // as an index.
  EXPECT_STREQ(runStatusText(4), "<Error ?}");
  EXPECT_STREQ(runStatusText(-1), "<Error ?}");
}

}  // namespace
