/*
 * Reads one registry string into a buffer of limited size. The overload taking a subkey opens it
 * and hands the key to the other, and value stays empty unless the result is ok.
 */
#include "registry_lookup.h"

#include <algorithm>
#include <vector>

#include "win/handles.h"
using win::ScopedHandle;
using win::ScopedKey;
using win::ScopedMapView;

RegistryRead readRegistryString(HKEY key, const char* valueName, size_t maxBytes,
                                std::string& value) {
  value.clear();
  std::vector<char> buffer(maxBytes + 1, '\0');  // one spare byte for a value stored unterminated
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(maxBytes);
  const LONG result = RegQueryValueExA(key, valueName, nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (result == ERROR_MORE_DATA) return RegistryRead::tooLong;
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return RegistryRead::missing;
  }
  value.assign(buffer.data(), std::min<size_t>(size, maxBytes));
  // The size returned counts a stored terminator, so the text is cut at the first NUL, if there is
  // one.
  value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
  // Room for a terminator is required even when none was stored: with maxBytes 512, 511 characters
  // pass and 512 are refused.
  if (value.size() + 1 > maxBytes) {
    value.clear();
    return RegistryRead::tooLong;
  }
  return RegistryRead::ok;
}

RegistryRead readRegistryString(HKEY root, const char* subkey, const char* valueName,
                                size_t maxBytes, std::string& value) {
  value.clear();
  ScopedKey key;
  if (!key.open(root, subkey)) return RegistryRead::missing;
  return readRegistryString(key.get(), valueName, maxBytes, value);
}
