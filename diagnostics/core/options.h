// Command-line options of the diagnostics tool.
#pragma once

#include <string>

inline constexpr char kUsageText[] =
    "Syntax: CHKPellix [args] \n"
    "  /d  show modules that pass as well as those that fail\n"
    "  /v  show verbose version information\n"
    "  /t  show time & date information\n"
    "  /l  show link time & date information\n"
    "  /i  skip install data file\n"
    "  /p  show full path\n"
    "  /n  use netscape list\n"
    "  /e  use IE list \n"
    "  /w  wait for return \n"
    "\n";

struct Options {
  bool showAll = false;          // d
  bool verbose = false;          // v
  bool writeTimes = false;       // t
  bool linkTimes = false;        // l
  bool skipInstallList = false;  // i
  bool fullPath = false;         // p
  bool netscapeList = false;     // n
  bool ieList = false;           // e
  bool waitForReturn = false;    // w
};

// Parses argv[1..argc) left to right. An argument starting with "/" or "-" names its option by the
// letter after that prefix, in either case; other arguments are ignored. False after "h", "?" or an
// unknown option: usage then holds what to print (the "Unrecognized option" line and the usage).
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& usage);
