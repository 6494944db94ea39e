// Registry scripts as text: the grammar of the class library's scripts, and replaced texts that
// stay one name or one value whatever they hold.
#include "com/registry_script_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using com::ScriptEntry;
using com::ScriptParseStatus;
using com::ScriptReplacement;

// One value under HKCU\Software\Probe, written through %MODULE%.
constexpr wchar_t kValueScript[] =
    L"HKCU { NoRemove Software { ForceRemove Probe = s '%Module%' {\n"
    L"  val Path = s '%MODULE%'\n"
    L"  LocalServer32 = s '\"%MODULE%\"'\n"
    L"} } }\n";

// Follows HKCU, Software, Probe, each the first entry of its level in kValueScript. at() throws
// when a level is missing, so a wrong tree fails the test and is not read out of range.
const ScriptEntry& probe(const com::ScriptParseResult& r) {
  return r.roots.at(0).entries.at(0).children.at(0);
}

TEST(RegistryScriptParse, ReplacedTextsStayOneValueWhateverTheyHold) {
  // The second path would close the quote and add a value named Injected if texts were replaced
  // before the script was split into tokens. The third holds %MODULE% itself, which must stay as
  // it is and not be replaced again. The empty one is allowed because it lands in values, not in
  // names.
  const wchar_t* paths[] = {
      L"C:\\Users\\O'Brien\\PXClient7.exe",
      L"C:\\x' val Injected = s 'y\\PXClient7.exe",
      L"C:\\50% {off} } \\%MODULE%\\\u00e9t\u00e9 \u6587\\PXClient7.exe",
      L"C:\\'' ''' } { = val\\a.exe",
      L"",
  };
  for (const wchar_t* path : paths) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
    const ScriptReplacement names[] = {{L"MODULE", path}};
    com::ScriptParseResult r = com::parseRegistryScript(kValueScript, names);
    ASSERT_EQ(r.status, ScriptParseStatus::Ok);
    const ScriptEntry& key = probe(r);
    EXPECT_EQ(key.kind, ScriptEntry::Kind::ForceRemoveKey);
    EXPECT_EQ(key.text, path);
    ASSERT_EQ(key.children.size(), 2u) << "nothing added, nothing lost";
    EXPECT_EQ(key.children[0].kind, ScriptEntry::Kind::Value);
    EXPECT_EQ(key.children[0].name, L"Path");
    EXPECT_EQ(key.children[0].text, path);
    EXPECT_EQ(key.children[1].name, L"LocalServer32");
    // The double quotes are the script's own, inside the single-quoted token, so the empty path
    // gives a text of just two quotes.
    EXPECT_EQ(key.children[1].text, L"\"" + std::wstring(path) + L"\"");
    EXPECT_TRUE(key.children[1].children.empty());
  }
}

TEST(RegistryScriptParse, GrammarOfTheClassLibrarysScripts) {
  // A brace run together with text belongs to a bare name, as in the second GUID, while a brace
  // standing alone opens or closes a block.
  constexpr wchar_t kScript[] =
      L"HKEY_CLASSES_ROOT { NoRemove AppID {\n"
      L"  '{F5FD7331-79D8-48E3-B0BF-ADD618C66390}' = s 'PXClient'\n"
      L"  {F5FD7331-0000-48E3-B0BF-ADD618C66390} = s 'bare'\n"
      L"  'It''s' { val Count = d 42  val Mask = d '0xFFFFFFFF'  val Raw = b 00ff10 }\n"
      L"  Delete 'Old Key'\n"
      L"  ForceRemove Empty\n"
      L"} }\n"
      L"hklm { 'Software\\Deep' { val '' = s '100%%' } }";
  com::ScriptParseResult r = com::parseRegistryScript(kScript, {});
  ASSERT_EQ(r.status, ScriptParseStatus::Ok);
  ASSERT_EQ(r.roots.size(), 2u);
  EXPECT_EQ(r.roots[0].key, com::ScriptRootKey::ClassesRoot);
  EXPECT_EQ(r.roots[1].key, com::ScriptRootKey::LocalMachine);
  const auto& appId = r.roots[0].entries.at(0);
  EXPECT_EQ(appId.kind, ScriptEntry::Kind::NoRemoveKey);
  ASSERT_EQ(appId.children.size(), 5u);
  EXPECT_EQ(appId.children[0].name, L"{F5FD7331-79D8-48E3-B0BF-ADD618C66390}");
  EXPECT_EQ(appId.children[0].text, L"PXClient");
  EXPECT_EQ(appId.children[1].name, L"{F5FD7331-0000-48E3-B0BF-ADD618C66390}");
  const auto& quoted = appId.children[2];
  EXPECT_EQ(quoted.name, L"It's");
  ASSERT_EQ(quoted.children.size(), 3u);
  // A number may be bare decimal or quoted hexadecimal; 0xFFFFFFFF is the largest that fits the
  // 32-bit field.
  EXPECT_EQ(quoted.children[0].number, 42u);
  EXPECT_EQ(quoted.children[1].number, 0xFFFFFFFFu);
  EXPECT_EQ(quoted.children[2].bytes, (std::vector<uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(appId.children[3].kind, ScriptEntry::Kind::DeleteKey);
  EXPECT_EQ(appId.children[3].name, L"Old Key");
  EXPECT_EQ(appId.children[4].kind, ScriptEntry::Kind::ForceRemoveKey);
  const auto& deep = r.roots[1].entries.at(0);
  EXPECT_EQ(deep.name, L"Software\\Deep") << "the script's own names may name a path";
  // An empty value name written in the script itself is accepted, while one that results from a
  // replacement is refused.
  EXPECT_EQ(deep.children.at(0).name, L"");
  EXPECT_EQ(deep.children.at(0).text, L"100%");
}

TEST(RegistryScriptParse, RefusesWhatCannotBeExpressedAndMalformedScripts) {
  struct Case {
    const wchar_t* script;
    const wchar_t* value;
    ScriptParseStatus expected;
  };
  // In the fourth case %X% becomes a key called NoRemove and Key is a second key beside it, so the
  // script is valid. In the fifth the backslash belongs to the script's own text and only b is
  // filled in. 4294967296 is 2 to the power of 32, one more than a 32-bit number holds, and a lone
  // hex digit is half a byte.
  const Case cases[] = {
      // A replaced text is a name, never a modifier, and never a path into other keys.
      {L"HKCU { Software { '%X%' } }", L"a\\b", ScriptParseStatus::RefusedReplacement},
      {L"HKCU { Software { %X% } }", L"", ScriptParseStatus::RefusedReplacement},
      {L"HKCU { Software { val '%X%' = s 'v' } }", L"", ScriptParseStatus::RefusedReplacement},
      {L"HKCU { Software { %X% Key } }", L"NoRemove", ScriptParseStatus::Ok},
      {L"HKCU { Software { val 'a\\%X%' = s 'v' } }", L"b", ScriptParseStatus::Ok},
      // The script's own faults.
      {L"HKCU { Software { 'open } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key = s '%UNKNOWN%' } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key = s '50%' } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key = x 'v' } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key = d 'ten' } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key = d 4294967296 } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key = b 0 } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { val Name } }", L"", ScriptParseStatus::Malformed},
      {L"HKCU { Software { Key }", L"", ScriptParseStatus::Malformed},
      {L"NoSuchRoot { A }", L"", ScriptParseStatus::Malformed},
      {L"HKCU Software", L"", ScriptParseStatus::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.script)));
    const ScriptReplacement names[] = {{L"X", c.value}};
    com::ScriptParseResult r = com::parseRegistryScript(c.script, names);
    EXPECT_EQ(r.status, c.expected);
    // A failed parse must hand back no roots, even when the fault comes late in the script, so
    // that a caller cannot apply the part before it.
    if (c.expected != ScriptParseStatus::Ok) {
      EXPECT_TRUE(r.roots.empty()) << "nothing half-read";
    }
  }
}

TEST(RegistryScriptParse, DeepAndLongScriptsAreRefused) {
  std::wstring deep = L"HKCU { ";
  for (int i = 0; i < com::kMaxScriptDepth + 1; ++i) deep += L"K { ";
  // One closing brace more than there are K keys, for the root's own block. The script is thus
  // balanced, and its depth of 33 keys is the only reason to refuse it.
  for (int i = 0; i < com::kMaxScriptDepth + 2; ++i) deep += L"} ";
  EXPECT_EQ(com::parseRegistryScript(deep, {}).status, ScriptParseStatus::TooLarge);
  // The text around the blanks adds 8 characters to the 262144 allowed, so the length alone is at
  // fault.
  std::wstring longScript = L"HKCU { " + std::wstring(com::kMaxScriptLength, L' ') + L"}";
  EXPECT_EQ(com::parseRegistryScript(longScript, {}).status, ScriptParseStatus::TooLarge);
  EXPECT_EQ(com::parseRegistryScript(L"", {}).status, ScriptParseStatus::Ok);
}

}  // namespace
