/*
 * Finds and loads the library that holds the browser's core. readBrowserInstall() takes the
 * version and directory from the registry, coreLibraryCandidates() turns them into paths, and
 * loadBrowserCoreLibrary() tries these in order until one loads. Missing registry data is no
 * error: the version stays 0, the directory stays empty, and the fixed paths are still tried.
 */
#include "core_library.h"

#include <cstdlib>
#include <cwchar>

#include "win/handles.h"

namespace {

constexpr DWORD kRegistryTextUnits = 1024;
constexpr wchar_t kProductKey[] = L"Software\\Mozilla\\Mozilla Firefox";
constexpr wchar_t kEsrProductKey[] = L"Software\\Mozilla\\Mozilla Firefox ESR";
// XULRunner's core moved from xpcom.dll into xul.dll with release 22.
constexpr int16_t kFirstXulRelease = 22;

bool openKey(HKEY root, const wchar_t* subkey, win::ScopedKey& key) {
  // On failure the holder gives up its value without closing it, since no key was opened.
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, key.put()) == ERROR_SUCCESS) return true;
  (void)key.release();
  return false;
}

// A string value read into a bounded buffer; false when missing, not text or too long.
bool readText(HKEY key, const wchar_t* name, std::wstring& out) {
  wchar_t buffer[kRegistryTextUnits + 1] = {};
  DWORD type = 0;
  // One unit less than the buffer holds, which leaves room for the terminator: a value of 2048
  // bytes fills units 0 to 1023 and the zero goes to index 1024.
  DWORD bytes = kRegistryTextUnits * sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
      ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  buffer[bytes / sizeof(wchar_t)] = L'\0';  // values need not be terminated
  out = buffer;
  return true;
}

void readMajorVersion(HKEY key, int16_t& major) {
  std::wstring text;
  // A null name reads the key's default value. Conversion stops at the first character that is not
  // a digit, so "52.0.2" gives 52; a missing value leaves major as it was.
  if (readText(key, nullptr, text)) major = static_cast<int16_t>(_wtoi(text.c_str()));
}

}  // namespace

BrowserInstall readBrowserInstall() {
  BrowserInstall install;
  win::ScopedKey product;
  if (!openKey(HKEY_LOCAL_MACHINE, kProductKey, product)) return install;
  readMajorVersion(product.get(), install.majorVersion);

  std::wstring current;
  if (!readText(product.get(), L"CurrentVersion", current)) {
    product.reset();
    if (!openKey(HKEY_LOCAL_MACHINE, kEsrProductKey, product)) return install;
    readMajorVersion(product.get(), install.majorVersion);
    if (!readText(product.get(), L"CurrentVersion", current)) return install;
  }
  if (current.empty()) return install;

  win::ScopedKey main;
  // With a CurrentVersion of "52.0 (x86 en-US)" the key opened is "52.0 (x86 en-US)\Main",
  // relative to the product key found above.
  if (openKey(product.get(), (current + L"\\Main").c_str(), main)) {
    std::wstring dir;
    if (readText(main.get(), L"Install Directory", dir)) install.installDir = dir;
  }
  return install;
}

const wchar_t* coreLibraryName(int16_t majorVersion) noexcept {
  // An unknown version is 0 and therefore selects XPCOM.DLL.
  return majorVersion < kFirstXulRelease ? L"\\XPCOM.DLL" : L"\\XUL.DLL";
}

std::vector<std::wstring> coreLibraryCandidates(const BrowserInstall& install) {
  const std::wstring name = coreLibraryName(install.majorVersion);
  std::vector<std::wstring> paths;
  if (!install.installDir.empty()) paths.push_back(install.installDir + name);
  // Appended unchanged: the doubled separator is accepted by the loader.
  paths.push_back(L"C:\\Program Files\\Mozilla Firefox\\" + name);
  paths.push_back(L"C:\\Program Files (x86)\\Mozilla Firefox\\" + name);
  paths.push_back(name);
  return paths;
}

HMODULE loadBrowserCoreLibrary() {
  for (const auto& path : coreLibraryCandidates(readBrowserInstall())) {
    if (HMODULE module = LoadLibraryW(path.c_str())) return module;
  }
  return nullptr;
}
