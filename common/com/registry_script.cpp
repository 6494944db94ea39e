/*
 * Applies parsed registry scripts to the registry. Both entry points end in runParsed(), which
 * parses the whole text into a tree before the first write, then walks it with registerEntries()
 * or unregisterEntries(). Both walks recurse with the opened key as the parent of its children.
 * Registration stops at the first failed write and runs the unregister walk over the whole tree,
 * while unregistration ignores the results of its deletions and goes on.
 */
#include "registry_script.h"

#include <string>

#include "win/handles.h"

namespace com {
namespace {

// An opened key becomes the parent handle of RegDeleteTreeW calls for its children, and these need
// DELETE besides read access.
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE | DELETE;

HKEY rootHandle(ScriptRootKey key) {
  switch (key) {
    case ScriptRootKey::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case ScriptRootKey::CurrentUser:
      return HKEY_CURRENT_USER;
    case ScriptRootKey::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case ScriptRootKey::Users:
      return HKEY_USERS;
    case ScriptRootKey::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return nullptr;
}

// A null name addresses the key's default value. Type None writes nothing and counts as success,
// so a key without data can pass through here too.
LONG setValue(HKEY key, const ScriptEntry& entry, const wchar_t* name) {
  switch (entry.type) {
    case ScriptEntry::Type::Text:
      // The stored size is in bytes and includes the terminating zero: "ab" takes (2 + 1) * 2 = 6
      // bytes.
      return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.text.c_str()),
                            static_cast<DWORD>((entry.text.size() + 1) * sizeof(wchar_t)));
    case ScriptEntry::Type::Number:
      return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&entry.number),
                            sizeof(entry.number));
    case ScriptEntry::Type::Bytes:
      return RegSetValueExW(key, name, 0, REG_BINARY, entry.bytes.data(),
                            static_cast<DWORD>(entry.bytes.size()));
    case ScriptEntry::Type::None:
      break;
  }
  return ERROR_SUCCESS;
}

// Entries are applied in script order, a key before its children. On failure the earlier writes
// are left in place; undoing them is up to runParsed().
HRESULT registerEntries(HKEY parent, const std::vector<ScriptEntry>& entries) {
  for (const ScriptEntry& entry : entries) {
    LONG status = ERROR_SUCCESS;
    switch (entry.kind) {
      case ScriptEntry::Kind::Value:
        status = setValue(parent, entry, entry.name.empty() ? nullptr : entry.name.c_str());
        break;
      case ScriptEntry::Kind::DeleteKey:
        // The result is ignored, so a key that is not there does not stop the registration.
        RegDeleteTreeW(parent, entry.name.c_str());
        break;
      case ScriptEntry::Kind::ForceRemoveKey:
      case ScriptEntry::Kind::Key:
      case ScriptEntry::Kind::NoRemoveKey: {
        if (entry.kind == ScriptEntry::Kind::ForceRemoveKey) {
          RegDeleteTreeW(parent, entry.name.c_str());
        }
        win::ScopedKey key;
        status = RegCreateKeyExW(parent, entry.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 kKeyAccess, nullptr, key.put(), nullptr);
        // Data given to the key itself goes into its default value.
        if (status == ERROR_SUCCESS) status = setValue(key.get(), entry, nullptr);
        if (status == ERROR_SUCCESS) {
          HRESULT hr = registerEntries(key.get(), entry.children);
          if (FAILED(hr)) return hr;
        }
        break;
      }
    }
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

void unregisterEntries(HKEY parent, const std::vector<ScriptEntry>& entries) {
  for (const ScriptEntry& entry : entries) {
    switch (entry.kind) {
      case ScriptEntry::Kind::Value:
        RegDeleteValueW(parent, entry.name.empty() ? nullptr : entry.name.c_str());
        break;
      // Registration only deleted this key, so there is nothing to take back.
      case ScriptEntry::Kind::DeleteKey:
        break;
      case ScriptEntry::Kind::ForceRemoveKey:
        RegDeleteTreeW(parent, entry.name.c_str());
        break;
      case ScriptEntry::Kind::Key:
      case ScriptEntry::Kind::NoRemoveKey: {
        win::ScopedKey key;
        // A key that cannot be opened is skipped with everything below it, which lets this walk
        // run over a script that was registered only in part.
        if (RegOpenKeyExW(parent, entry.name.c_str(), 0, kKeyAccess, key.put()) != ERROR_SUCCESS) {
          break;
        }
        // Children go first because RegDeleteKeyW refuses a key that still has subkeys.
        unregisterEntries(key.get(), entry.children);
        // The handle is closed before the deletion, since a deleted key lingers until its last
        // open handle is closed.
        key.reset();
        // A key that still holds keys the script does not name is someone else's too: it stays.
        if (entry.kind == ScriptEntry::Kind::Key) RegDeleteKeyW(parent, entry.name.c_str());
        break;
      }
    }
  }
}

void unregisterScript(const std::vector<ScriptRoot>& roots) {
  for (const ScriptRoot& root : roots) unregisterEntries(rootHandle(root.key), root.entries);
}

HRESULT runParsed(std::wstring_view script, ScriptMode mode,
                  std::span<const ScriptReplacement> replacements) {
  ScriptParseResult parsed = parseRegistryScript(script, replacements);
  switch (parsed.status) {
    case ScriptParseStatus::Ok:
      break;
    case ScriptParseStatus::RefusedReplacement:
      return E_INVALIDARG;
    case ScriptParseStatus::Malformed:
    case ScriptParseStatus::TooLarge:
      return DISP_E_EXCEPTION;
  }
  if (mode == ScriptMode::Unregister) {
    unregisterScript(parsed.roots);
    return S_OK;
  }
  for (const ScriptRoot& root : parsed.roots) {
    HRESULT hr = registerEntries(rootHandle(root.key), root.entries);
    if (FAILED(hr)) {
      // This covers every root, including those not reached yet; keys and values that were not
      // written are simply not found.
      unregisterScript(parsed.roots);
      return hr;
    }
  }
  return S_OK;
}

// The script resource as text: the resource holds it in the ANSI code page.
HRESULT loadScript(const wchar_t* modulePath, UINT resourceId, std::wstring& script) {
  // Mapped as a data file, the module's resources can be read without running its entry point.
  win::ScopedModule module(LoadLibraryExW(modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(resourceId), L"REGISTRY");
  if (!found) return HRESULT_FROM_WIN32(GetLastError());
  const DWORD size = SizeofResource(module.get(), found);
  HGLOBAL loaded = LoadResource(module.get(), found);
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!bytes) return HRESULT_FROM_WIN32(GetLastError());
  // The limit is checked in bytes here, before the size is narrowed to int; the parser checks the
  // converted length again.
  if (size > kMaxScriptLength) return DISP_E_EXCEPTION;
  // MultiByteToWideChar fails on a length of 0, so an empty resource returns early and leaves the
  // script empty.
  if (size == 0) return S_OK;
  // This first call only measures; the second one fills the buffer of that many units.
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (units <= 0) return HRESULT_FROM_WIN32(GetLastError());
  try {
    script.resize(static_cast<size_t>(units));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), script.data(), units);
  // A terminating zero stored with the text ends it.
  script.resize(wcsnlen(script.c_str(), script.size()));
  return S_OK;
}

}  // namespace

HRESULT runRegistryScript(const wchar_t* modulePath, UINT resourceId, ScriptMode mode,
                          std::span<const ScriptReplacement> replacements) noexcept {
  if (modulePath == nullptr) return E_INVALIDARG;
  // Strings and vectors throw when memory runs out, and an exception leaving this noexcept
  // function would end the process.
  try {
    std::wstring script;
    HRESULT hr = loadScript(modulePath, resourceId, script);
    if (FAILED(hr)) return hr;
    return runParsed(script, mode, replacements);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT runRegistryScriptText(const wchar_t* script, ScriptMode mode,
                              std::span<const ScriptReplacement> replacements) noexcept {
  if (script == nullptr) return E_INVALIDARG;
  try {
    return runParsed(script, mode, replacements);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace com
