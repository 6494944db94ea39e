/*
 * Turns the command line into flags, one per argument, starting from defaults so nothing survives
 * from an earlier call. The first "h", "?" or unknown letter ends the loop, and flags set before
 * it stay set.
 */
#include "options.h"

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& usage) {
  options = Options();
  usage.clear();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr || (arg[0] != '/' && arg[0] != '-')) continue;
    // Just the one letter decides: "/verbose" acts as "/v", and a lone "/" reaches the default
    // case with an empty name between the quotes.
    switch (arg[1]) {
      case 'd':
      case 'D':
        options.showAll = true;
        break;
      case 'v':
      case 'V':
        options.verbose = true;
        break;
      case 't':
      case 'T':
        options.writeTimes = true;
        break;
      case 'l':
      case 'L':
        options.linkTimes = true;
        break;
      case 'i':
      case 'I':
        options.skipInstallList = true;
        break;
      case 'p':
      case 'P':
        options.fullPath = true;
        break;
      case 'n':
      case 'N':
        options.netscapeList = true;
        break;
      case 'e':
      case 'E':
        options.ieList = true;
        break;
      case 'w':
      case 'W':
        options.waitForReturn = true;
        break;
      case 'h':
      case 'H':
      case '?':
        usage = kUsageText;
        return false;
      default:
        usage = std::string("Unrecognized option: \"") + (arg + 1) + "\"\n" + kUsageText;
        return false;
    }
  }
  return true;
}
