// Registration and unregistration through the command line, as an installer runs them.
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include "com/tests/registry_listing.h"
#include "launcher_fixture.h"
#include "pxclient.h"

namespace {

using namespace pxtest;

const std::wstring kAppId = L"{F5FD7331-79D8-48E3-B0BF-ADD618C66390}";
const std::wstring kClasses = L"Software\\Classes\\";

// What one class should have in the registry. `progId` carries no version; the checks append ".1"
// where the versioned name is meant. `programmable` decides both the Programmable key and the
// TypeLib key.
struct ClassKeys {
  std::wstring progId;
  std::wstring clsid;
  std::wstring description;
  bool programmable;
};

std::vector<ClassKeys> classKeys() {
  return {
      {L"Pellix.VerbProcessor", guidText(CLSID_PXVerbProcessor), L"Verb Processor Class", false},
      {L"Pellix.ClientMonitor", guidText(CLSID_PXClientMonitor), L"Client Monitor Class", true}};
}

// Goes through the registry to version 1.0 and loads the file found there, so a leftover key
// pointing at a missing file does not count as registered.
bool typeLibraryRegistered() {
  win::ComPtr<ITypeLib> library;
  return SUCCEEDED(LoadRegTypeLib(LIBID_PXCLIENTLib, 1, 0, LOCALE_NEUTRAL, library.put()));
}

void expectRegistered(const std::wstring& exePath) {
  for (const ClassKeys& c : classKeys()) {
    SCOPED_TRACE(std::string(c.progId.begin(), c.progId.end()));
    const std::wstring clsidKey = kClasses + L"CLSID\\" + c.clsid;
    EXPECT_EQ(readString(HKEY_CURRENT_USER, kClasses + c.progId + L".1", nullptr), c.description);
    EXPECT_EQ(readString(HKEY_CURRENT_USER, kClasses + c.progId + L".1\\CLSID", nullptr), c.clsid);
    // The version-independent ProgID names the class directly and also points to the versioned
    // name through CurVer.
    EXPECT_EQ(readString(HKEY_CURRENT_USER, kClasses + c.progId + L"\\CLSID", nullptr), c.clsid);
    EXPECT_EQ(readString(HKEY_CURRENT_USER, kClasses + c.progId + L"\\CurVer", nullptr),
              c.progId + L".1");
    EXPECT_EQ(readString(HKEY_CURRENT_USER, clsidKey, nullptr), c.description);
    EXPECT_EQ(readString(HKEY_CURRENT_USER, clsidKey + L"\\ProgID", nullptr), c.progId + L".1");
    EXPECT_EQ(readString(HKEY_CURRENT_USER, clsidKey + L"\\VersionIndependentProgID", nullptr),
              c.progId);
    // The path must be stored in quotes; otherwise a folder name with a space could be cut off as
    // the end of the program's path.
    EXPECT_EQ(readString(HKEY_CURRENT_USER, clsidKey + L"\\LocalServer32", nullptr),
              L"\"" + exePath + L"\"");
    EXPECT_EQ(readString(HKEY_CURRENT_USER, clsidKey, L"AppID"), kAppId);
    EXPECT_EQ(keyExists(HKEY_CURRENT_USER, clsidKey + L"\\Programmable"), c.programmable);
    // For the class that is not programmable, the absence of the key is itself checked, through
    // the marker that readString returns.
    EXPECT_EQ(readString(HKEY_CURRENT_USER, clsidKey + L"\\TypeLib", nullptr),
              c.programmable ? guidText(LIBID_PXCLIENTLib) : L"<missing>");
  }
  // The AppID entries are read through the merged classes root, unlike the class keys above, which
  // must be in the per-user part.
  EXPECT_EQ(readString(HKEY_CLASSES_ROOT, L"AppID\\" + kAppId, nullptr), L"PXClient");
  EXPECT_EQ(readString(HKEY_CLASSES_ROOT, L"AppID\\PXClient.EXE", L"AppID"), kAppId);
  EXPECT_TRUE(typeLibraryRegistered());
}

void expectUnregistered() {
  for (const ClassKeys& c : classKeys()) {
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kClasses + c.progId + L".1"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kClasses + c.progId));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kClasses + L"CLSID\\" + c.clsid));
  }
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"AppID\\" + kAppId));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"AppID\\PXClient.EXE"));
  EXPECT_FALSE(typeLibraryRegistered());
  // Shared keys stay.
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"AppID"));
  // A removal that deleted too far up the tree would take other programs' classes with it, so the
  // parents are checked too.
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software"));
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software\\Classes"));
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID"));
}

// Copies the launcher and its library into a folder of the given name below the test's folder.
std::wstring copyLauncherTo(const std::wstring& folder) {
  const std::wstring dir = binDir() + L"\\" + folder;
  // The folder may remain from an earlier run, so a failure to create it is ignored, and the FALSE
  // below lets the copies replace old files.
  CreateDirectoryW(dir.c_str(), nullptr);
  for (const wchar_t* file : {L"\\PXClient7.exe", L"\\PXAddIn7.dll"}) {
    CopyFileW((binDir() + file).c_str(), (dir + file).c_str(), FALSE);
  }
  return dir + L"\\PXClient7.exe";
}

TEST(LauncherRegistration, SwitchFormsRegisterAndUnregisterExactly) {
  struct Case {
    const wchar_t* folder;  // nullptr: the build folder
    const wchar_t* registerSwitch;
    const wchar_t* unregisterSwitch;
  };
  // The switch is accepted with either prefix, in any letter case and after an unknown switch. The
  // folder names put a hyphen, and even a whole " -RegServer", inside the quoted program path. In
  // the last case /UnregServer has to unregister although the path contains the other switch.
  const Case cases[] = {
      {nullptr, L"/RegServer", L"/UnregServer"},
      {nullptr, L"-regserver", L"-UNREGSERVER"},
      {nullptr, L"/x -ReGsErVeR", L"-y /unregserver"},
      {L"my-tools", L"/RegServer", L"-UnregServer"},
      {L"a-b -RegServer", L"-RegServer", L"/UnregServer"},
  };
  for (const Case& c : cases) {
    const std::wstring exe = c.folder ? copyLauncherTo(c.folder) : launcherPath();
    SCOPED_TRACE(std::string(exe.begin(), exe.end()) + " " +
                 std::string(c.registerSwitch, c.registerSwitch + wcslen(c.registerSwitch)));
    Process reg = startProcess(L"\"" + exe + L"\" " + c.registerSwitch);
    ASSERT_EQ(waitForExit(reg, 20000), 0u);
    // Checking both states in each round means that keys left by one case cannot make the next one
    // pass.
    expectRegistered(exe);
    Process unreg = startProcess(L"\"" + exe + L"\" " + c.unregisterSwitch);
    ASSERT_EQ(waitForExit(unreg, 20000), 0u);
    expectUnregistered();
  }
  // Unregistering what is not registered succeeds and keeps the shared keys.
  EXPECT_EQ(runLauncher(L"/UnregServer"), 0u);
  expectUnregistered();
}

TEST(LauncherRegistration, FailedRegistrationReturnsItsErrorAndLeavesNoClassKeys) {
  // A volatile key cannot hold the script's lasting subkeys: the third script fails part-way.
  const std::wstring blocked = kClasses + L"Pellix.ClientMonitor.1";
  win::ScopedKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, blocked.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            0);
  // Closing the handle does not remove the key: a volatile key lasts until it is deleted or its
  // hive is unloaded.
  key.reset();

  const DWORD code = runLauncher(L"/RegServer");
  // The launcher's exit code is the failing HRESULT itself: Win32 error 1021 (0x3FD) becomes
  // 0x800703FD.
  EXPECT_EQ(code, static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE)));
  // The blocking key is one of those expectUnregistered wants absent, so the test removes its own
  // key first.
  RegDeleteTreeW(HKEY_CURRENT_USER, blocked.c_str());
  expectUnregistered();
}

// Everything a registration can touch: the class and ProgID keys, the server's AppID entries,
// the type library and its interfaces.
regtest::Listing registrationListing() {
  regtest::Listing all;
  auto add = [&all](HKEY root, const wchar_t* rootName, const std::wstring& path) {
    regtest::Listing part = regtest::listing(root, rootName, path);
    all.insert(all.end(), part.begin(), part.end());
  };
  add(HKEY_CURRENT_USER, L"HKCU", L"Software\\Classes");
  add(HKEY_CLASSES_ROOT, L"HKCR", L"AppID");
  add(HKEY_CLASSES_ROOT, L"HKCR", L"TypeLib\\" + guidText(LIBID_PXCLIENTLib));
  // The system writes interface keys in the 32-bit view as well: a 32-bit client finds its proxy.
  for (const wchar_t* classes : {L"", L"Wow6432Node\\"}) {
    for (const IID* iid : {&IID_IPXVerbProcessor, &IID_IPXClientMonitor}) {
      add(HKEY_LOCAL_MACHINE, L"HKLM",
          L"Software\\Classes\\" + std::wstring(classes) + L"Interface\\" + guidText(*iid));
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

// Install folders whose names a registry script's quoting must not be fooled by: the listing
// after registering from there is the listing from the build folder with the other path, and
// unregistering gives back the listing from before.
TEST(LauncherRegistration, OddInstallPathsRegisterExactlyAndUnregisterEverything) {
  // The baseline for the whole test: each later step is judged by what it adds to this listing, so
  // entries already on the machine do not matter.
  const regtest::Listing before = registrationListing();
  ASSERT_EQ(runLauncher(L"/RegServer"), 0u);
  // The module's folder also goes in (the type library's help folder).
  const regtest::Listing expected =
      regtest::replaced(regtest::added(before, registrationListing()), binDir(), L"<dir>");
  ASSERT_EQ(runLauncher(L"/UnregServer"), 0u);
  // The loop compares against `before`, so the build folder's registration must be completely gone
  // first.
  ASSERT_EQ(registrationListing(), before);

  // The names hold an apostrophe, text that reads like a value line of a registry script, and
  // percent signs, braces and characters outside ASCII.
  const wchar_t* folders[] = {
      L"O'Brien",
      L"x' val Injected = s 'y",
      L"50% {braces} } { \u00e9t\u00e9 \u6587\u5b57",
  };
  for (const wchar_t* folder : folders) {
    const std::wstring exe = copyLauncherTo(folder);
    SCOPED_TRACE(regtest::printable({exe}));
    Process reg = startProcess(L"\"" + exe + L"\" /RegServer");
    ASSERT_EQ(waitForExit(reg, 20000), 0u);
    const regtest::Listing written = regtest::added(before, registrationListing());
    // The replacement covers the build folder plus the odd name. A path cut short or altered while
    // being written would not match it and would show up as a difference.
    EXPECT_EQ(regtest::replaced(written, binDir() + L"\\" + folder, L"<dir>"), expected)
        << "written:\n"
        << regtest::printable(written);
    expectRegistered(exe);
    Process unreg = startProcess(L"\"" + exe + L"\" /UnregServer");
    ASSERT_EQ(waitForExit(unreg, 20000), 0u);
    const regtest::Listing after = registrationListing();
    EXPECT_EQ(after, before) << "left behind:\n"
                             << regtest::printable(regtest::added(before, after));
    expectUnregistered();
  }
}

// The type library's key cannot take lasting subkeys: its registration fails after it has
// written the interfaces' keys, and the failed run takes back everything it wrote.
TEST(LauncherRegistration, FailedTypeLibraryRegistrationTakesBackWhatItWrote) {
  const std::wstring blocked = L"TypeLib\\" + guidText(LIBID_PXCLIENTLib);
  win::ScopedKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, blocked.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            0);
  key.reset();
  // Taken after the blocking key was created, so that key is in both listings and does not count
  // as something left behind.
  const regtest::Listing before = registrationListing();

  const DWORD code = runLauncher(L"/RegServer");
  // Any failure HRESULT will do; the test is about what remains in the registry.
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(code))) << std::hex << code;
  const regtest::Listing after = registrationListing();
  // The second listing is taken before this deletion, otherwise the blocking key would be missing
  // from it and the comparison would fail.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, blocked.c_str());
  EXPECT_EQ(after, before) << "left behind:\n" << regtest::printable(regtest::added(before, after));
  expectUnregistered();
}

}  // namespace
