/*
 * Runs the command-line parser on short argument lists and checks both outputs, the option flags
 * and the usage text.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool parse(std::vector<const char*> args, Options& options, std::string& usage) {
  // Takes the place of the program name, which parseOptions does not read as an option.
  args.insert(args.begin(), "CHKPellix");
  return parseOptions(static_cast<int>(args.size()), args.data(), options, usage);
}

TEST(OptionsTest, SetsEachLetterInEitherCaseWithEitherPrefix) {
  Options o;
  std::string usage;
  // The last two words have no prefix and are passed over without an error, even "x".
  ASSERT_TRUE(
      parse({"/d", "-V", "/T", "-l", "/i", "/P", "-n", "/E", "/w", "plain", "x"}, o, usage));
  EXPECT_TRUE(o.showAll && o.verbose && o.writeTimes && o.linkTimes && o.skipInstallList &&
              o.fullPath && o.netscapeList && o.ieList && o.waitForReturn);
  EXPECT_TRUE(usage.empty());
  // Parsing into the same Options clears what the earlier call set.
  ASSERT_TRUE(parse({}, o, usage));
  EXPECT_FALSE(o.showAll || o.verbose || o.writeTimes || o.linkTimes || o.skipInstallList ||
               o.fullPath || o.netscapeList || o.ieList || o.waitForReturn);
}

TEST(OptionsTest, HelpAndUnknownOptionsStopWithTheUsage) {
  Options o;
  std::string usage;
  // Help stops the parse at once, so the unknown /x after it is not reported.
  EXPECT_FALSE(parse({"/d", "/h", "/x"}, o, usage));
  EXPECT_EQ(usage, kUsageText);
  EXPECT_FALSE(parse({"-?"}, o, usage));
  EXPECT_EQ(usage, kUsageText);
  EXPECT_FALSE(parse({"/v", "/x", "/h"}, o, usage));
  EXPECT_EQ(usage, std::string("Unrecognized option: \"x\"\n") + kUsageText);
  EXPECT_TRUE(o.verbose);  // options before the unknown one were taken
  // A prefix alone is an unknown option with an empty name.
  EXPECT_FALSE(parse({"-"}, o, usage));
  EXPECT_EQ(usage, std::string("Unrecognized option: \"\"\n") + kUsageText);
  EXPECT_EQ(std::string(kUsageText).rfind("Syntax: CHKPellix [args] \n", 0), 0u);
}

}  // namespace
