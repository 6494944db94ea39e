// Registration of the real library from its registry script, and its version record.
#include <gtest/gtest.h>

#include <vector>

#include "com/tests/registry_listing.h"
#include "pellix_version.h"
#include "test_support.h"
#include "win/handles.h"

using namespace plugintest;

namespace {

// Calls the DllRegisterServer and DllUnregisterServer of the built npPellix7.dll, compares what
// they write and remove under HKEY_CURRENT_USER, and then reads the library's version resource and
// exports. The fixture loads the library and looks up both functions for each test. The tests work
// on the real user hive, so each registration is paired with an unregistration, and a run that
// stops between the two leaves keys behind. The slash in this key path is an ordinary character,
// since only backslashes separate registry keys: everything from "@" on is the name of one key.
constexpr wchar_t kPluginKey[] = L"Software\\MozillaPlugins\\@ostrand.example/NpQvDataTransfer";

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = binFolder() + L"\\npPellix7.dll";
    // Registration writes the path that the library gets for its own module, so loading it by this
    // full path is what makes the expected Path value known.
    module_.reset(LoadLibraryW(path_.c_str()));
    ASSERT_TRUE(module_);
    // Return type and calling convention must match the exported functions, because the casts hide
    // any difference from the compiler.
    reg_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllRegisterServer")));
    unreg_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllUnregisterServer")));
    ASSERT_TRUE(reg_ && unreg_);
  }
  std::wstring path_;
  win::ScopedModule module_;
  HRESULT(STDAPICALLTYPE* reg_)() = nullptr;
  HRESULT(STDAPICALLTYPE* unreg_)() = nullptr;
};

TEST_F(Registration, RegisterWritesThePluginKeyAndUnregisterRemovesOnlyIt) {
  // Another plug-in's key beside ours must survive.
  win::ScopedKey other;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\MozillaPlugins\\@other.example/Plugin",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, other.put(), nullptr));
  ASSERT_EQ(S_OK, reg_());
  // key is a suffix added to kPluginKey, and an empty one means the plug-in's own key. The
  // expected Path narrows path_ character by character, which holds for ASCII build folders.
  struct Value {
    const wchar_t* key;
    const wchar_t* name;
    std::string expected;
  } values[] = {
      {L"", L"Path", std::string(path_.begin(), path_.end())},
      {L"", L"ProductName", "Pellix"},
      {L"", L"Version", PELLIX_VERSION_SHORT_TEXT},
      {L"", L"Vendor", "Ostrand Corporation"},
      {L"", L"Description", "Pellix Mozilla Plugin"},
      {L"\\MimeTypes\\application/x-pellix7-page", L"Description", "Pellix Page"},
      {L"\\MimeTypes\\application/x-pellix7-page", L"Suffixes", ""},
      {L"\\MimeTypes\\application/x-pellix7-rte", L"Description", "Pellix Rich Text"},
      {L"\\MimeTypes\\application/x-pellix7-rte", L"Suffixes", ""},
  };
  for (const auto& v : values) {
    bool found = false;
    std::wstring key = std::wstring(kPluginKey) + v.key;
    EXPECT_EQ(v.expected, readRegistryText(HKEY_CURRENT_USER, key.c_str(), v.name, &found))
        << std::string(key.begin(), key.end());
    // Suffixes is expected to be empty, so the text alone could not tell a written value from a
    // missing one.
    EXPECT_TRUE(found);
  }

  ASSERT_EQ(S_OK, unreg_());
  win::ScopedKey key;
  EXPECT_FALSE(
      key.open(HKEY_CURRENT_USER, "Software\\MozillaPlugins\\@ostrand.example/NpQvDataTransfer"));
  EXPECT_TRUE(key.open(HKEY_CURRENT_USER, "Software\\MozillaPlugins\\@other.example/Plugin"));
  // The shared parent key has to stay as well, because the other plug-ins' keys live under it.
  EXPECT_TRUE(key.open(HKEY_CURRENT_USER, "Software\\MozillaPlugins"));
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MozillaPlugins\\@other.example/Plugin");
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\MozillaPlugins\\@other.example/Plugin");

  // Registering twice leaves one clean key (ForceRemove replaces it).
  ASSERT_EQ(S_OK, reg_());
  ASSERT_EQ(S_OK, reg_());
  ASSERT_EQ(S_OK, unreg_());
  EXPECT_FALSE(
      key.open(HKEY_CURRENT_USER, "Software\\MozillaPlugins\\@ostrand.example/NpQvDataTransfer"));
}

// Copies of the library in folders whose names a registry script's quoting must not be fooled
// by: each writes the key it writes from the build folder, with its own path, and takes it all
// back.
TEST_F(Registration, OddInstallPathsRegisterExactlyAndUnregisterEverything) {
  auto list = [] {
    return regtest::listing(HKEY_CURRENT_USER, L"HKCU", L"Software\\MozillaPlugins");
  };
  // The listing taken before registering is the baseline: added leaves just what registration
  // wrote, and replacing the library's path with "<dll>" makes listings from different folders
  // comparable.
  const regtest::Listing before = list();
  ASSERT_EQ(S_OK, reg_());
  const regtest::Listing expected =
      regtest::replaced(regtest::added(before, list()), path_, L"<dll>");
  ASSERT_EQ(S_OK, unreg_());
  // This stops the test if the baseline is not restored, since every comparison in the loop rests
  // on it.
  ASSERT_EQ(list(), before);

  // The first name has a lone apostrophe, which would end a quoted script string early. The second
  // would then go on as script text defining a value named Injected. The third mixes percent sign,
  // braces, spaces and characters outside ASCII.
  for (const wchar_t* folder :
       {L"O'Brien", L"x' val Injected = s 'y", L"50% {braces} } { \u00e9t\u00e9 \u6587\u5b57"}) {
    const std::wstring dir = binFolder() + L"\\" + folder;
    const std::wstring copy = dir + L"\\npPellix7.dll";
    SCOPED_TRACE(regtest::printable({copy}));
    // The result is not checked because the folder may exist from an earlier run; if it could not
    // be made, the copy below fails and reports it.
    CreateDirectoryW(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(path_.c_str(), copy.c_str(), FALSE));
    // Windows treats the same file name under another full path as a separate module, so the copy
    // runs beside the fixture's library and registers its own path.
    win::ScopedModule module(LoadLibraryW(copy.c_str()));
    ASSERT_TRUE(module);
    auto entry = [&module](const char* name) {
      return reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
          reinterpret_cast<void*>(GetProcAddress(module.get(), name)));
    };
    ASSERT_EQ(S_OK, entry("DllRegisterServer")());
    const regtest::Listing written = regtest::added(before, list());
    EXPECT_EQ(regtest::replaced(written, copy, L"<dll>"), expected) << "written:\n"
                                                                    << regtest::printable(written);
    ASSERT_EQ(S_OK, entry("DllUnregisterServer")());
    EXPECT_EQ(list(), before);
  }
}

TEST_F(Registration, VersionRecordListsTheMimeTypes) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, data.data()));
  // MIMEType, FileExtents and FileOpenName are parallel lists separated by "|": the first item of
  // each belongs to the page type, the second to rich text. A new type needs an item in all three.
  struct Entry {
    const wchar_t* name;
    const wchar_t* expected;
  } entries[] = {
      {L"FileDescription", L"Pellix Mozilla Plugin"},
      {L"MIMEType", L"application/x-pellix7-page|application/x-pellix7-rte"},
      {L"FileExtents", L"none|none"},
      {L"FileOpenName", L"Pellix Page (*.*)|Pellix Rich Text (*.*)"},
      {L"ProductName", L"Pellix"},
      {L"InternalName", L"npPellix7"},
      {L"OriginalFilename", L"npPellix7.dll"},
  };
  for (const auto& e : entries) {
    // The block name in the query must equal the one in the resource, or no string is found.
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + e.name;
    // VerQueryValueW returns a pointer into data, so value is not freed and is valid only as long
    // as the vector.
    wchar_t* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(
        VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << std::string(query.begin(), query.end());
    EXPECT_STREQ(e.expected, value);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);
  // The high word is the major version and the low word the minor: 0x0007 and 0x0032 make 7.50.
  EXPECT_EQ(0x00070032u, fixed->dwFileVersionMS);
}

// GetProcAddress compares names exactly, so an export under a decorated name, with a leading
// underscore or an "@" suffix, would fail here.
TEST_F(Registration, ExportsTheEntryPointsByName) {
  for (const char* name : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"})
    EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(module_.get(), name))) << name;
}

}  // namespace
