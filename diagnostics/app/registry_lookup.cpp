/*
 * Reads one registry string into a bounded buffer and hands it back in UTF-8. The overload with a
 * subkey opens the key and passes it to the other, which queries, checks the type and cuts the
 * text. Both clear the output first, so it stays empty unless the result is ok.
 */
#include "registry_lookup.h"

#include <algorithm>
#include <vector>

#include "platform_text.h"
#include "win/handles.h"
using win::ScopedKey;

RegistryRead readRegistryString(HKEY key, const char* valueName, size_t maxChars,
                                std::string& value) {
  value.clear();
  // One spare character for a value stored unterminated.
  std::vector<wchar_t> buffer(maxChars + 1, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(maxChars * sizeof(wchar_t));
  const std::wstring name = valueName ? widen(valueName) : std::wstring();
  const LONG result = RegQueryValueExW(key, valueName ? name.c_str() : nullptr, nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (result == ERROR_MORE_DATA) return RegistryRead::tooLong;
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return RegistryRead::missing;
  }
  std::wstring text(buffer.data(), std::min<size_t>(size / sizeof(wchar_t), maxChars));
  text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
  // The terminator counts even when it was not stored: with maxChars 4, "abc" passes (3 + 1) and
  // an unterminated "abcd" is too long.
  if (text.size() + 1 > maxChars) return RegistryRead::tooLong;
  value = narrow(text);
  return RegistryRead::ok;
}

RegistryRead readRegistryString(HKEY root, const char* subkey, const char* valueName,
                                size_t maxChars, std::string& value) {
  value.clear();
  ScopedKey key;
  if (!key.open(root, subkey)) return RegistryRead::missing;
  return readRegistryString(key.get(), valueName, maxChars, value);
}
