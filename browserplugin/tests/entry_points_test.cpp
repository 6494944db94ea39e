// The NPAPI entry points' table checks and the search for the browser's core library.
#include <gtest/gtest.h>

#include <cstring>

#include "core_library.h"
#include "entry_points.h"
#include "plugin_module.h"
#include "test_support.h"

using namespace plugintest;

namespace {

// Tries NP_GetEntryPoints and NP_Initialize with null, short and wrongly versioned tables, then
// follows the search for the browser's core library that NP_Initialize depends on. The first two
// tests use no browser key. The CoreLibrary tests steer the search through keys written by
// writeBrowserKey and cleared around each test, so one test's install cannot leak into the next.
// They go from the lookup steps (readBrowserInstall, coreLibraryName, coreLibraryCandidates) to
// real loads, first through loadBrowserCoreLibrary and then through NP_Initialize, where a failed
// start must leave no library loaded and a successful one must keep it.
TEST(NpGetEntryPoints, RefusesNullAndShortTablesAndFillsFromTheMinimumSize) {
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, NP_GetEntryPoints(nullptr));

  NPPluginFuncs table;
  // The 0xAB pattern makes a stray write visible: a second table gets the same pattern and the
  // same size, so after the refused call the two must match byte for byte, padding included.
  std::memset(&table, 0xAB, sizeof table);
  table.size = kMinPluginFuncsSize - 1;
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, NP_GetEntryPoints(&table));
  NPPluginFuncs untouched;
  std::memset(&untouched, 0xAB, sizeof untouched);
  untouched.size = kMinPluginFuncsSize - 1;
  EXPECT_EQ(0, std::memcmp(&table, &untouched, sizeof table)) << "nothing may be written";

  // The exact minimum size is the lowest accepted value; one byte less was refused above.
  std::memset(&table, 0, sizeof table);
  table.size = kMinPluginFuncsSize;
  ASSERT_EQ(NPERR_NO_ERROR, NP_GetEntryPoints(&table));
  EXPECT_EQ(kMinPluginFuncsSize, table.size) << "size stays as the browser set it";
  EXPECT_EQ(22, table.version);
  EXPECT_NE(nullptr, table.newp);
  EXPECT_NE(nullptr, table.destroy);
  EXPECT_NE(nullptr, table.setwindow);
  EXPECT_NE(nullptr, table.getvalue);
  EXPECT_EQ(nullptr, table.javaClass);
  // The stream and event callbacks are called here without an instance, so they have to answer 0
  // before looking at their arguments.
  EXPECT_EQ(0, table.writeready(nullptr, nullptr)) << "streams are not read";
  EXPECT_EQ(0, table.write(nullptr, nullptr, 0, 10, nullptr));
  EXPECT_EQ(0, table.newstream(nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(0, table.event(nullptr, nullptr));
}

TEST(NpInitialize, RefusesNullTablesMajorVersionsAndShortTables) {
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, NP_Initialize(nullptr));
  NPNetscapeFuncs table = browserhost::browserFuncs();
  // The second row is wrong in both ways, version 0x0100 and size 10, and expects the version
  // error: the version is checked before the size. Version 27 has a zero high byte, the major
  // part, so that row gets as far as the size check.
  struct Case {
    uint16_t version, size;
    NPError expected;
  } cases[] = {
      {0x0100, static_cast<uint16_t>(sizeof(NPNetscapeFuncs)), NPERR_INCOMPATIBLE_VERSION_ERROR},
      {0x0100, 10, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {27, static_cast<uint16_t>(kMinNetscapeFuncsSize - 1), NPERR_INVALID_FUNCTABLE_ERROR},
  };
  for (const auto& c : cases) {
    table.version = c.version;
    table.size = c.size;
    EXPECT_EQ(c.expected, NP_Initialize(&table)) << c.version << "/" << c.size;
  }
}

// Clearing in SetUp as well as TearDown covers keys left behind by a run that stopped halfway.
class CoreLibrary : public ::testing::Test {
 protected:
  void SetUp() override { clearBrowserKeys(); }
  void TearDown() override { clearBrowserKeys(); }
};

// The major version is the number that starts the key's default value: "115.3.1esr" gives 115, and
// text that starts with no digit gives 0. The library name changes between 21 and 22, so 0 falls
// on the XPCOM.DLL side.
TEST_F(CoreLibrary, VersionTextSelectsTheLibraryName) {
  struct Case {
    const wchar_t* defaultValue;
    int16_t major;
    const wchar_t* name;
  } cases[] = {
      {L"21.0 (x86 en-US)", 21, L"\\XPCOM.DLL"},
      {L"22.0", 22, L"\\XUL.DLL"},
      {L"115.3.1esr", 115, L"\\XUL.DLL"},
      {nullptr, 0, L"\\XPCOM.DLL"},  // no default value: version 0
      {L"not a number", 0, L"\\XPCOM.DLL"},
  };
  for (const auto& c : cases) {
    clearBrowserKeys();
    // CurrentVersion stays at 9.9 in all rows, so a major version taken from it instead of the
    // default value would show as 9.
    writeBrowserKey(L"Mozilla Firefox", c.defaultValue, L"9.9", L"D:\\Browser");
    BrowserInstall install = readBrowserInstall();
    EXPECT_EQ(c.major, install.majorVersion);
    EXPECT_STREQ(c.name, coreLibraryName(install.majorVersion));
    EXPECT_EQ(L"D:\\Browser", install.installDir);
  }
}

// The install directory comes first, then the two fixed folders, then the bare name. The library
// name carries its own leading backslash, which is why the fixed folders show a doubled one and
// the last candidate is just "\XUL.DLL".
TEST_F(CoreLibrary, CandidatePathsInOrder) {
  writeBrowserKey(L"Mozilla Firefox", L"115.0", L"115.0 (x64 en-US)", L"D:\\Firefox");
  auto paths = coreLibraryCandidates(readBrowserInstall());
  ASSERT_EQ(4u, paths.size());
  EXPECT_EQ(L"D:\\Firefox\\XUL.DLL", paths[0]);
  EXPECT_EQ(L"C:\\Program Files\\Mozilla Firefox\\\\XUL.DLL", paths[1]);
  EXPECT_EQ(L"C:\\Program Files (x86)\\Mozilla Firefox\\\\XUL.DLL", paths[2]);
  EXPECT_EQ(L"\\XUL.DLL", paths[3]);

  clearBrowserKeys();  // no browser key: version 0, no install directory
  paths = coreLibraryCandidates(readBrowserInstall());
  // Without an install directory its candidate drops out, so four paths become three and the first
  // fixed folder moves to index 0.
  ASSERT_EQ(3u, paths.size());
  EXPECT_EQ(L"C:\\Program Files\\Mozilla Firefox\\\\XPCOM.DLL", paths[0]);
}

// When the main key lacks CurrentVersion, the ESR key supplies both values: 115 replaces the main
// key's 21. With no ESR key to turn to, the main key's version stands, as 30 does below.
TEST_F(CoreLibrary, EsrKeyReplacesAMainKeyWithoutCurrentVersion) {
  writeBrowserKey(L"Mozilla Firefox", L"21.0", nullptr, L"");
  writeBrowserKey(L"Mozilla Firefox ESR", L"115.0esr", L"115.0esr (x64)", L"E:\\Esr");
  BrowserInstall install = readBrowserInstall();
  EXPECT_EQ(115, install.majorVersion);
  EXPECT_EQ(L"E:\\Esr", install.installDir);

  clearBrowserKeys();  // neither key has CurrentVersion: no install directory
  writeBrowserKey(L"Mozilla Firefox", L"30.0", nullptr, L"");
  install = readBrowserInstall();
  EXPECT_EQ(30, install.majorVersion);
  EXPECT_TRUE(install.installDir.empty());

  clearBrowserKeys();  // an empty CurrentVersion: no install directory
  writeBrowserKey(L"Mozilla Firefox", L"30.0", L"", L"");
  EXPECT_TRUE(readBrowserInstall().installDir.empty());
}

// The zeroed buffer makes a failed query return an empty path, which then fails the caller's
// comparison.
std::wstring loadedPath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

// Each fixed candidate loads when only it holds the library.
TEST_F(CoreLibrary, EachFixedCandidateLoads) {
  // No browser key is written in this test, so the version is 0, the name is XPCOM.DLL and only
  // the fixed candidates are tried.
  const std::wstring source = binFolder() + L"\\firefox\\XPCOM.DLL";
  struct Case {
    std::wstring folder;
  } cases[] = {{L"C:\\Program Files\\Mozilla Firefox"},
               {L"C:\\Program Files (x86)\\Mozilla Firefox"},
               {L"C:\\pellix-root-candidate"}};
  for (const auto& c : cases) {
    CreateDirectoryW(c.folder.c_str(), nullptr);
    const std::wstring target = c.folder + L"\\XPCOM.DLL";
    ASSERT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE));
    // The last candidate is the bare name: the root of the current drive.
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    const bool rootCase = c.folder == L"C:\\pellix-root-candidate";
    if (rootCase) {
      ASSERT_TRUE(CopyFileW(source.c_str(), L"C:\\XPCOM.DLL", FALSE));
      SetCurrentDirectoryW(L"C:\\");
    }
    HMODULE module = loadBrowserCoreLibrary();
    // Restored before the assertion, so a failed load does not leave later tests running in C:\.
    SetCurrentDirectoryW(previous);
    ASSERT_NE(nullptr, module) << std::string(c.folder.begin(), c.folder.end());
    // The path has to be read while the module is loaded, and the module freed before the files
    // go, because Windows does not delete a DLL that is still mapped.
    std::wstring path = loadedPath(module);
    FreeLibrary(module);
    if (rootCase) {
      EXPECT_EQ(0, _wcsicmp(L"C:\\XPCOM.DLL", path.c_str()));
      DeleteFileW(L"C:\\XPCOM.DLL");
    } else {
      EXPECT_EQ(0, _wcsicmp(target.c_str(), path.c_str()));
    }
    // A copy left here would be found first in the next round and hide the later candidate.
    // RemoveDirectoryW removes empty folders only, so a folder holding other files stays.
    DeleteFileW(target.c_str());
    RemoveDirectoryW(c.folder.c_str());
  }
}

// The install directory does not exist, so the result also needs the fixed candidates to fail: the
// test presumes a machine with no loadable XUL.DLL in those places.
TEST_F(CoreLibrary, InitializeFailsWhenNoCandidateLoads) {
  writeBrowserKey(L"Mozilla Firefox", L"115.0", L"115.0", binFolder() + L"\\no-such-folder");
  NPNetscapeFuncs table = browserhost::browserFuncs();
  EXPECT_EQ(NPERR_MODULE_LOAD_FAILED_ERROR, NP_Initialize(&table));
}

TEST_F(CoreLibrary, InitializeUnloadsALibraryWithoutServiceManager) {
  const std::wstring folder = binFolder() + L"\\noexport";
  writeBrowserKey(L"Mozilla Firefox", L"115.0", L"115.0", folder);
  NPNetscapeFuncs table = browserhost::browserFuncs();
  EXPECT_EQ(NPERR_MODULE_LOAD_FAILED_ERROR, NP_Initialize(&table));
  // GetModuleHandleW finds only modules that are loaded now and adds no reference, so null means
  // that the failed start left the library unloaded.
  EXPECT_EQ(nullptr, GetModuleHandleW((folder + L"\\XUL.DLL").c_str()));
}

TEST_F(CoreLibrary, InitializeLoadsTheInstalledLibraryAndKeepsIt) {
  const std::wstring folder = binFolder() + L"\\firefox";
  writeBrowserKey(L"Mozilla Firefox", L"21.0", L"21.0 (x86 en-US)", folder);
  NPNetscapeFuncs table = browserhost::browserFuncs();
  EXPECT_EQ(NPERR_NO_ERROR, NP_Initialize(&table));
  // Major version 21 selects XPCOM.DLL; the module must still be loaded after NP_Initialize has
  // returned.
  EXPECT_NE(nullptr, GetModuleHandleW((folder + L"\\XPCOM.DLL").c_str()));
  EXPECT_EQ(table.memalloc, gBrowser.funcs.memalloc);
  EXPECT_EQ(nullptr, gBrowser.funcs.getintidentifier) << "only the listed members are copied";
  EXPECT_EQ(NPERR_NO_ERROR, NP_Shutdown());
}

}  // namespace
