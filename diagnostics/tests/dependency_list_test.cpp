/*
 * Pins down how flat text becomes numbered dependency entries, four tokens to an entry, and which
 * texts are refused or cut short. The parser tests feed literal text and read the entries back;
 * the others cover the byte limit and the cut at the first NUL. The tests share no state, only the
 * two limits kMaxTokenLength and kMaxListBytes.
 */
#include "dependency_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DependencyListTest, TakesTokensFourAtATimeAcrossAnySeparators) {
  // This gives 14 tokens: three entries, with "trailing" and "two" left over and dropped. A line
  // end is a separator like the others, and a run of separators gives no empty token.
  const auto entries = parseDependencyList(
      "  a.dll,1.0\t2.0\r\nFile\n\n\nNetscape4 0 0\r\nProduct, ,,x.ocx 3 4 file trailing two");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].target, "a.dll");
  EXPECT_EQ(entries[0].minimum, "1.0");
  EXPECT_EQ(entries[0].maximum, "2.0");
  EXPECT_EQ(entries[0].kind, "File");
  EXPECT_EQ(entries[1].target, "Netscape4");
  EXPECT_EQ(entries[1].kind, "Product");
  EXPECT_EQ(entries[2].target, "x.ocx");
  EXPECT_EQ(entries[2].kind, "file");
  for (unsigned i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].number, i + 1);
  EXPECT_TRUE(parseDependencyList("").empty());
  EXPECT_TRUE(parseDependencyList(" ,\t\r\n a b c").empty());
}

TEST(DependencyListTest, OverlongTokenMarksItsEntryAndKeepsTheRestAligned) {
  // The limit is inclusive: kMaxTokenLength characters pass, one more does not.
  const std::string longest(kMaxTokenLength, 'a');
  const std::string tooLong(kMaxTokenLength + 1, 'b');
  const auto entries = parseDependencyList(longest + " 1 2 File\n" + "x.dll 1 " + tooLong +
                                           " File\n" + "y.dll 3 4 File\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[0].tokenTooLong);
  EXPECT_EQ(entries[0].target, longest);
  EXPECT_TRUE(entries[1].tokenTooLong);
  // The target is empty although "x.dll" itself fits: one long token spoils the whole entry, which
  // still uses up its number.
  EXPECT_TRUE(entries[1].target.empty());
  EXPECT_EQ(entries[1].number, 2u);
  EXPECT_FALSE(entries[2].tokenTooLong);
  EXPECT_EQ(entries[2].target, "y.dll");
}

TEST(DependencyListTest, RefusesOversizedLists) {
  EXPECT_EQ(checkListText("a.dll 1 2 File\n"), ListTextCheck::ok);
  EXPECT_EQ(checkListText(std::string(kMaxListBytes, ' ')), ListTextCheck::ok);
  EXPECT_EQ(checkListText(std::string(kMaxListBytes + 1, ' ')), ListTextCheck::tooLarge);
}

TEST(DependencyListTest, TextEndsAtTheFirstNulAndTellsWhenThatLosesAnything) {
  using namespace std::string_literals;
  struct Case {
    std::string data;
    std::string text;
    // True only when something other than NULs and separators follows the first NUL.
    bool cut;
  } cases[] = {
      {"a.dll 1 2 File\n", "a.dll 1 2 File\n", false},
      {"a.dll 1 2 File\n\0"s, "a.dll 1 2 File\n", false},          // a terminating NUL
      {"a.dll 1 2 File\0\0\r\n\0 ,\t"s, "a.dll 1 2 File", false},  // padding
      {"a.dll 1 2 File\0b.dll 3 4 File"s, "a.dll 1 2 File", true},
      {"\0a.dll 1 2 File"s, "", true},
      {"a\0.\0d\0l\0l\0"s, "a", true},  // UTF-16
  };
  for (const Case& c : cases) {
    const ListText text = listTextBeforeNul(c.data);
    EXPECT_EQ(text.text, c.text) << c.data;
    EXPECT_EQ(text.cutAtNul, c.cut) << c.data;
  }
}

}  // namespace
