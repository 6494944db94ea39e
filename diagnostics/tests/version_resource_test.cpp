/*
 * Exercises the lookup of named strings in a version resource, both in well-formed trees and in
 * trees with false lengths. The builder makes a good resource, the damage tests overwrite one
 * 16-bit field in a copy, and lookUp() runs the search and turns the result into plain text. Three
 * outcomes are kept apart: found, not found, and malformed, where the walk met a block it could
 * not follow.
 */
#include "version_resource.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "version_resource_builder.h"

namespace {

using namespace version_builder;

// Forms the first four hex digits of the table keys tried first, as in 040904B0.
constexpr uint16_t kEnglishUs = 0x0409;

// Cuts each UTF-16 unit to one char, which is right only for the ASCII texts used here.
std::string narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

// The wide string starts empty and value is overwritten on every call, so a failed lookup yields
// "" only if the search itself stored nothing.
VersionLookup lookUp(const Bytes& data, std::string_view name, std::string& value) {
  std::u16string wide;
  const VersionLookup result = findVersionName(data.data(), data.size(), kEnglishUs, name, wide);
  value = narrow(wide);
  return result;
}

TEST(VersionResourceTest, FindsNamesUnderEachOfTheFourTablesInOrder) {
  struct Case {
    const char* table;
    bool found;
  };
  // The first four keys are the ones searched, in either letter case. 000004B0 is not among them,
  // and 0407 is another language.
  const Case cases[] = {{"040904E4", true}, {"040904b0", true},  {"04090000", true},
                        {"000004e4", true}, {"000004B0", false}, {"040704E4", false}};
  for (const Case& c : cases) {
    const Bytes data = resource({table(c.table, {string("FileVersion", "1.2.3")})});
    std::string value;
    // The name is asked for in lower case but stored as "FileVersion", so names match without
    // regard to case.
    EXPECT_EQ(lookUp(data, "fileversion", value),
              c.found ? VersionLookup::found : VersionLookup::notFound)
        << c.table;
    EXPECT_EQ(value, c.found ? "1.2.3" : "") << c.table;
  }
  // With several tables the earlier path wins, whatever their order in the resource.
  const Bytes several = resource({table("000004E4", {string("FileVersion", "neutral")}),
                                  table("04090000", {string("FileVersion", "cp0")}),
                                  table("040904B0", {string("FileVersion", "unicode")})});
  std::string value;
  EXPECT_EQ(lookUp(several, "FileVersion", value), VersionLookup::found);
  EXPECT_EQ(value, "unicode");
}

TEST(VersionResourceTest, FileVersionFallsBackToTheNamesAfterIt) {
  // CompanyName stands before FileVersion in kVersionNames, so the search from FileVersion passes
  // it by and reaches InternalName. From ProductVersion on, none of the three is left; from index
  // 0, CompanyName comes first.
  const Bytes data =
      resource({table("040904B0", {string("CompanyName", "Tamsel"), string("InternalName", "7.1.0"),
                                   string("ProductName", "Pellix")})});
  std::u16string value;
  // Starts at an index the search should not return, so the check below shows that it was written.
  size_t name = 99;
  EXPECT_EQ(
      findFirstVersionName(data.data(), data.size(), kEnglishUs, kFileVersionName, value, &name),
      VersionLookup::found);
  EXPECT_EQ(kVersionNames[name], "InternalName");
  EXPECT_EQ(narrow(value), "7.1.0");
  EXPECT_EQ(
      findFirstVersionName(data.data(), data.size(), kEnglishUs, kProductVersionName, value, &name),
      VersionLookup::notFound);
  EXPECT_EQ(findFirstVersionName(data.data(), data.size(), kEnglishUs, 0, value, &name),
            VersionLookup::found);
  EXPECT_EQ(narrow(value), "Tamsel");
}

TEST(VersionResourceTest, EmptyValueIsFound) {
  // Built with block() because string() would add a terminator; this block ends with its key and
  // has no value bytes at all.
  const Bytes data = resource({table("040904B0", {block("FileVersion", {}, 0, 1, {})})});
  std::string value = "x";
  EXPECT_EQ(lookUp(data, "FileVersion", value), VersionLookup::found);
  EXPECT_EQ(value, "");
}

// Offset of the first byte of needle (as UTF-16) in data.
size_t findKey(const Bytes& data, std::string_view key) {
  Bytes needle;
  appendUtf16(needle, key);
  // Drops the terminator and keeps the characters. A key that does not occur gives data.size(), so
  // callers must ask for one that does.
  needle.resize(needle.size() - 2);
  return std::search(data.begin(), data.end(), needle.begin(), needle.end()) - data.begin();
}

TEST(VersionResourceTest, LyingBlocksAndUnterminatedStringsAreMalformed) {
  const Bytes good = resource(
      {table("040904B0", {string("CompanyName", "Tamsel"), string("FileVersion", "1.0")})});
  // Three 16-bit words stand before each key: length, value length and type. Going back 6 bytes
  // gives the block's start, where its length is.
  const size_t stringFileInfo = findKey(good, "StringFileInfo") - 6;
  const size_t tableBlock = findKey(good, "040904B0") - 6;
  const size_t fileVersion = findKey(good, "FileVersion") - 6;
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
  };
  // The FileVersion block has 6 header bytes, 24 for the key with its terminator and 2 of padding,
  // so its value starts at 32 and a length of 34 keeps just the "1". A length of 16 ends inside
  // the key, after "FileV".
  const Case cases[] = {
      {"root longer than the data", 0, static_cast<uint16_t>(good.size() + 2)},
      {"root shorter than its header", 0, 4},
      {"binary value longer than its block", 2, 0xFFFF},
      {"StringFileInfo past its parent", stringFileInfo, 0x7FFF},
      {"zero-length table", tableBlock, 0},
      {"string past its table", fileVersion, 0x400},
      // FileVersion cut after its key and "1", before the terminator.
      {"string without terminator", fileVersion, 6 + 24 + 2 + 2},
      {"string key without terminator", fileVersion, 6 + 10},
  };
  for (const Case& c : cases) {
    Bytes data = good;
    putU16(data, c.offset, c.value);
    std::string value;
    EXPECT_EQ(lookUp(data, "FileVersion", value), VersionLookup::malformed) << c.what;
    EXPECT_EQ(value, "") << c.what;
  }
  // A name before the broken block is still found: the walk stops only where it must.
  Bytes data = good;
  // The same damage as in the table above, but CompanyName comes first, so its lookup ends before
  // reaching it.
  putU16(data, fileVersion, 0x400);
  std::string value;
  EXPECT_EQ(lookUp(data, "CompanyName", value), VersionLookup::found);
  EXPECT_EQ(value, "Tamsel");
  // Not a version resource at all, or none.
  EXPECT_EQ(lookUp(string("Other", "x"), "FileVersion", value), VersionLookup::malformed);
  EXPECT_EQ(lookUp(Bytes{}, "FileVersion", value), VersionLookup::malformed);
  // Three bytes cannot hold even the 6-byte block header.
  EXPECT_EQ(lookUp(Bytes(3, 0), "FileVersion", value), VersionLookup::malformed);
}

}  // namespace
