/*
 * Prepares the process and the registry for the plug-in tests and reads results back. An
 * environment registered during static initialisation starts OLE and the plug-in's load state
 * before the first test and ends both after the last. The registry helpers write, clear and read
 * real keys, so what a test writes stays until a clear function runs. The control library is
 * loaded and registered on first request and then stays in the process, where its live objects can
 * be counted.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <ole2.h>

#include "plugin_module.h"
#include "win/handles.h"

namespace plugintest {
namespace {

// OLE on the main thread, and the plug-in's library-load state, for every test binary.
class PluginEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(S_OK, OleInitialize(nullptr));
    ASSERT_TRUE(pluginLibraryLoad(GetModuleHandleW(nullptr)));
  }
  // Reverse order of SetUp: the plug-in's load state ends while OLE is still up.
  void TearDown() override {
    pluginLibraryUnload();
    OleUninitialize();
  }
};
// The initialiser runs before main, so the environment is known before the tests start. Google
// Test owns the object and deletes it.
[[maybe_unused]] const auto* sEnvironment =
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

// A null name writes the key's default value. The size is in bytes and includes the terminator:
// "abc" is 4 units, so 8 bytes.
void setText(HKEY key, const wchar_t* name, const std::wstring& value) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::wstring binFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// installDir counts only together with currentVersion, because its key is Main below the version's
// key. A failed ASSERT leaves this function but not the calling test.
void writeBrowserKey(const wchar_t* product, const wchar_t* defaultValue,
                     const wchar_t* currentVersion, const std::wstring& installDir) {
  std::wstring path = std::wstring(L"Software\\Mozilla\\") + product;
  win::ScopedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
  if (defaultValue != nullptr) setText(key.get(), nullptr, defaultValue);
  if (currentVersion != nullptr) {
    setText(key.get(), L"CurrentVersion", currentVersion);
    if (!installDir.empty()) {
      win::ScopedKey main;
      ASSERT_EQ(ERROR_SUCCESS,
                RegCreateKeyExW(key.get(), (std::wstring(currentVersion) + L"\\Main").c_str(), 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, main.put(), nullptr));
      setText(main.get(), L"Install Directory", installDir);
    }
  }
}

// Only the two product keys: other keys below Mozilla may belong to other tests.
void clearBrowserKeys() {
  for (const wchar_t* key :
       {L"Software\\Mozilla\\Mozilla Firefox", L"Software\\Mozilla\\Mozilla Firefox ESR"}) {
    // RegDeleteKeyW refuses a key that still has subkeys, so the tree is emptied first. A missing
    // key only yields an error code, which is ignored.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
  }
}

void clearProxyKey() {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Pellix\\Pellix Client\\V7\\Proxy");
  // The parents go only when nothing else (another component's keys) is below them.
  for (const wchar_t* key :
       {L"Software\\Pellix\\Pellix Client\\V7\\Proxy", L"Software\\Pellix\\Pellix Client\\V7",
        L"Software\\Pellix\\Pellix Client", L"Software\\Pellix"})
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

void registerControls() {
  // The static runs the lambda once and keeps its result, so after a failure each later call fails
  // too, without another try.
  static HRESULT registered = [] {
    HMODULE module = LoadLibraryW((binFolder() + L"\\PXAddInControls.dll").c_str());
    if (module == nullptr) return E_FAIL;
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    return reg != nullptr ? reg() : E_FAIL;  // the module stays loaded: COM uses it
  }();
  ASSERT_EQ(S_OK, registered);
}

// Gives 0 while the library is not loaded and -1 when it is loaded but lacks the export.
long controlsLiveObjects() {
  HMODULE module = GetModuleHandleW(L"PXAddInControls.dll");
  if (module == nullptr) return 0;
  auto live = reinterpret_cast<long (*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "StandinControlsLiveObjects")));
  return live != nullptr ? live() : -1;
}

void useStandinBrowser() {
  const NPNetscapeFuncs& f = browserhost::browserFuncs();
  gBrowser.funcs = f;
}

std::string readRegistryText(HKEY root, const wchar_t* key, const wchar_t* name, bool* found) {
  wchar_t buffer[2048] = {};
  // One unit is held back, so at most 4094 of the 4096 bytes are filled and the zeroed last unit
  // ends the text. A longer value fails and reads as not found.
  DWORD bytes = sizeof buffer - sizeof(wchar_t);
  LONG status = RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  if (found != nullptr) *found = status == ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return {};
  // With length -1 the size includes the terminator: "abc" gives 4, and the string is made 3 long.
  int size = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, -1, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace plugintest
