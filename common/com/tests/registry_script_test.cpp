// Registry scripts applied to the real registry: register and unregister modes, NoRemove and
// ForceRemove, replacements matched without regard to case, errors passed through, and a failed
// or refused run that leaves nothing.
#include <gtest/gtest.h>

#include <string>

#include "com/registry_script.h"

namespace {

constexpr wchar_t kScript[] =
    L"HKCU { NoRemove Software { NoRemove 'PellixComTest' {\n"
    L"  ForceRemove Probe = s 'Probe %Module%' {\n"
    L"    val Path = s '%MODULE%'\n"
    L"    Sub = s 'sub'\n"
    L"  }\n"
    L"  Kept = s 'kept'\n"
    L"} } }\n";

// A null value name reads the key's default value. A value that is absent, not REG_SZ or too long
// for the buffer comes back as a marker text, so a comparison fails with a readable message.
std::wstring readText(const wchar_t* key, const wchar_t* value) {
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != 0) {
    return L"<missing>";
  }
  return buffer;
}

// Also false when the key exists but cannot be opened for reading.
bool keyExists(const wchar_t* key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != 0) return false;
  RegCloseKey(h);
  return true;
}

class RegistryScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Clears what an interrupted earlier run may have left. The result is not checked, since the
    // key is normally absent.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PellixComTest");
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PellixComTest");
    CoUninitialize();
  }
};

TEST_F(RegistryScriptTest, RegisterWritesReplacedValuesAndUnregisterKeepsNoRemoveKeys) {
  const com::ScriptReplacement names[] = {{L"MODULE", L"\"C:\\a-b\\x.exe\""}};
  ASSERT_EQ(com::runRegistryScriptText(kScript, com::ScriptMode::Register, names), S_OK);
  EXPECT_EQ(readText(L"Software\\PellixComTest\\Probe", nullptr), L"Probe \"C:\\a-b\\x.exe\"");
  EXPECT_EQ(readText(L"Software\\PellixComTest\\Probe", L"Path"), L"\"C:\\a-b\\x.exe\"");
  EXPECT_EQ(readText(L"Software\\PellixComTest\\Probe\\Sub", nullptr), L"sub");
  EXPECT_EQ(readText(L"Software\\PellixComTest\\Kept", nullptr), L"kept");

  ASSERT_EQ(com::runRegistryScriptText(kScript, com::ScriptMode::Unregister, names), S_OK);
  // Probe goes as a ForceRemove key and Kept as a key without a modifier; the keys marked NoRemove
  // stay, even though PellixComTest is empty by then.
  EXPECT_FALSE(keyExists(L"Software\\PellixComTest\\Probe"));
  EXPECT_FALSE(keyExists(L"Software\\PellixComTest\\Kept"));
  EXPECT_TRUE(keyExists(L"Software\\PellixComTest"));  // NoRemove
  EXPECT_TRUE(keyExists(L"Software"));
}

TEST_F(RegistryScriptTest, ForceRemoveReplacesWhatAnEarlierVersionLeft) {
  HKEY stale = nullptr;
  // Stale is not in the script, so it can vanish only if ForceRemove deletes the whole Probe key
  // before writing it anew.
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\PellixComTest\\Probe\\Stale", &stale), 0);
  RegCloseKey(stale);
  const com::ScriptReplacement names[] = {{L"Module", L"m"}};
  ASSERT_EQ(com::runRegistryScriptText(kScript, com::ScriptMode::Register, names), S_OK);
  EXPECT_FALSE(keyExists(L"Software\\PellixComTest\\Probe\\Stale"));
  EXPECT_EQ(readText(L"Software\\PellixComTest\\Probe", L"Path"), L"m");
}

TEST_F(RegistryScriptTest, MalformedScriptsAndMissingResourcesFail) {
  EXPECT_TRUE(
      FAILED(com::runRegistryScriptText(L"NoSuchRoot { A }", com::ScriptMode::Register, {})));
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The module itself exists, so the failure has to come from looking up the resource.
  EXPECT_TRUE(FAILED(com::runRegistryScript(self, 4711, com::ScriptMode::Register, {})));
  EXPECT_EQ(com::runRegistryScriptText(nullptr, com::ScriptMode::Register, {}), E_INVALIDARG);
}

TEST_F(RegistryScriptTest, FailedWriteTakesBackTheRunAndRefusedNamesWriteNothing) {
  // A volatile key cannot hold the script's lasting subkeys: the run fails part-way.
  HKEY blocked = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\PellixComTest\\Probe", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &blocked, nullptr),
            0);
  // The key outlives its handle, so it is still in place and volatile when the script runs.
  RegCloseKey(blocked);
  // First stands before Probe so that there is something to take back when Sub fails. Probe is
  // NoRemove here, which keeps the volatile key; ForceRemove would delete it and make a lasting
  // one that accepts Sub.
  constexpr wchar_t kTwoKeys[] =
      L"HKCU { NoRemove Software { NoRemove 'PellixComTest' {\n"
      L"  First = s 'written first'\n"
      L"  NoRemove Probe { Sub = s 'cannot be written' }\n"
      L"} } }\n";
  EXPECT_EQ(com::runRegistryScriptText(kTwoKeys, com::ScriptMode::Register, {}),
            HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
  EXPECT_FALSE(keyExists(L"Software\\PellixComTest\\First")) << "taken back";
  // The second half starts without the key, so its absence at the end depends on the refused run
  // alone.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PellixComTest");

  // A replaced text that would lead into other keys is refused before anything is written.
  constexpr wchar_t kNamed[] =
      L"HKCU { NoRemove Software { NoRemove 'PellixComTest' { Before { } '%NAME%' { } } } }";
  const com::ScriptReplacement names[] = {{L"NAME", L"..\\..\\Elsewhere"}};
  EXPECT_EQ(com::runRegistryScriptText(kNamed, com::ScriptMode::Register, names), E_INVALIDARG);
  // Before precedes the refused name in the script, yet not even its parent may exist: the refusal
  // has to come ahead of the first write.
  EXPECT_FALSE(keyExists(L"Software\\PellixComTest"));
}

}  // namespace
