/*
 * Pins down how ConfParameters turns an array of texts into typed fields and how it compares them.
 * Number parsing is checked on its own through readNumber. The other tests build objects from the
 * defaults in Texts, altering an entry where a case needs it, and then look at the fields, at
 * equality and at the lifetime of a copy.
 */
#include "conf_parameters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Texts {
  // The position decides the field: entry 3 becomes idValue4, entry 11 resourceDll and entry 15
  // colorDepth.
  const char* t[ConfParameters::kTextCount] = {
      "id", "wide", "Host", "4", "5", "6", "1", "0", "0", "0", "1", "res.dll", "1", "1", "0", "24"};
};

TEST(ConfParametersTest, NumbersReadAsTheUnsignedConversion) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"24", 24},
      {" 24", 24},
      {"\t\n24", 24},
      {"24x", 24},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+7", 7},
      {"-1", 4294967295u},
      {"-5", 4294967291u},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999999999999999", 4294967295u},
      {"-99999999999", 4294967295u},
      {"0012", 12},
      {" - 3", 0},
      {nullptr, 0},
  };
  // A minus sign wraps modulo 2^32, so "-5" gives 4294967296 - 5 = 4294967291, while a value out
  // of range stops at 4294967295.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ConfParameters::readNumber(c.text), c.value);
  }
}

TEST(ConfParametersTest, FieldsComeFromTheirTexts) {
  Texts texts;
  texts.t[1] = "w\xe9";
  ConfParameters p(texts.t);
  EXPECT_EQ(p.idText, "id");
  EXPECT_EQ(p.idWideText, std::u16string(u"w\u00e9"));  // widened byte by byte
  EXPECT_EQ(p.hostIdentifier, "Host");
  EXPECT_EQ(p.idValue4, 4u);
  EXPECT_EQ(p.idValue5, 5u);
  EXPECT_EQ(p.dynamicControl, 6u);
  EXPECT_EQ(p.maximizeOnShare, 1u);
  EXPECT_EQ(p.overpaintObscured, 1u);
  EXPECT_EQ(p.resourceDll, "res.dll");
  EXPECT_EQ(p.viewStatistics, 1u);
  EXPECT_EQ(p.permitRemoteControl, 1u);
  EXPECT_EQ(p.colorDepth, 24u);
}

TEST(ConfParametersTest, EqualityIgnoresResourceDllAndViewStatisticsOnly) {
  Texts base;
  ConfParameters a(base.t);
  struct Case {
    int index;
    const char* text;
    bool equal;
  } cases[] = {
      {11, "other.dll", true}, {12, "0", true},  {2, "host", false}, {0, "ID", false},
      {1, "wIde", false},      {3, "40", false}, {9, "1", false},    {13, "0", false},
      {14, "1", false},        {15, "8", false}, {15, " 24", true},
  };
  // Numbers compare by value, not by text: " 24" at index 15 still equals "24".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Texts changed;
    changed.t[c.index] = c.text;
    ConfParameters b(changed.t);
    EXPECT_EQ(a.isEqual(b), c.equal);
    EXPECT_EQ(b.isEqual(a), c.equal);
  }
}

TEST(ConfParametersTest, CopyIsEqualAndOutlivesTheOriginal) {
  Texts texts;
  auto original = std::make_unique<ConfParameters>(texts.t);
  ConfParameters copy(*original);
  EXPECT_TRUE(copy.isEqual(*original));
  // Destroying the original first shows that the copy does not lean on its strings.
  original.reset();
  EXPECT_EQ(copy.hostIdentifier, "Host");
  EXPECT_EQ(copy.resourceDll, "res.dll");
  // The loose values follow the order of the texts, without resourceDll and viewStatistics, which
  // equality leaves out.
  EXPECT_TRUE(copy.isEqual("id", u"wide", "Host", 4, 5, 6, 1, 0, 0, 0, 1, 1, 0, 24));
  EXPECT_FALSE(copy.isEqual("id", u"wide", "Host", 4, 5, 6, 1, 0, 0, 0, 1, 1, 0, 8));
  EXPECT_FALSE(copy.isEqual(nullptr, u"wide", "Host", 4, 5, 6, 1, 0, 0, 0, 1, 1, 0, 24));
}

}  // namespace
