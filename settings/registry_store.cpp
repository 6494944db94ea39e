/*
 * Carries out the store's reads, writes, deletions and listings; a call opens its key anew, holds
 * it in a ScopedKey and closes it before returning. The typed functions turn a text or an integer
 * into raw bytes and share one reader and one writer, which check the names and build the path;
 * the reader also judges the stored type. Failures come back as 0 or an enumeration code without
 * the Windows error, so a caller cannot tell a missing value from a refused one.
 */
#include "registry_store.h"

#include <cstring>

#include "registry_settings.h"

namespace {

// Owns one open registry key.
class ScopedKey {
 public:
  ScopedKey() = default;
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() { close(); }
  // Call this only on an empty holder: a handle already held would be overwritten without being
  // closed.
  HKEY* receive() { return &key_; }
  HKEY get() const { return key_; }
  // Closes now and tells whether closing worked.
  bool close() {
    if (!key_) return true;
    LONG status = RegCloseKey(key_);
    // Cleared whatever the status, so the destructor does not close the handle a second time after
    // an explicit close.
    key_ = nullptr;
    return status == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

bool fitsValueName(const char* valueName) {
  // A null name addresses the key's default value, which the store never uses.
  return valueName && strnlen(valueName, kValueNameSize) < static_cast<size_t>(kValueNameSize);
}

}  // namespace

bool COMBuildKeyPath(const char* section, char* path) {
  if (!section) return false;
  size_t rootLength = sizeof(kSettingsRoot) - 1;
  size_t sectionLength = strnlen(section, kKeyPathSize);
  // The root is 21 characters, so a section of 234 gives 255 plus the terminator and fits, while
  // 235 is refused.
  if (rootLength + sectionLength >= static_cast<size_t>(kKeyPathSize)) return false;
  memcpy(path, kSettingsRoot, rootLength);
  memcpy(path + rootLength, section, sectionLength);
  path[rootLength + sectionLength] = '\0';
  return true;
}

int COMReadEntry(HKEY hive, const char* section, const char* valueName, void* buffer, DWORD size,
                 DWORD expectedType) {
  if (!buffer || !fitsValueName(valueName)) return 0;
  char path[kKeyPathSize];
  // Only integer reads are redirected, and the section is then not looked at, so even a null one
  // works; writes and deletions still go to the named section.
  if (expectedType == REG_DWORD && strcmp(valueName, kMulticastValueName) == 0) {
    static_assert(sizeof(kMulticastKey) <= kKeyPathSize);
    memcpy(path, kMulticastKey, sizeof(kMulticastKey));
  } else if (!COMBuildKeyPath(section, path)) {
    return 0;
  }
  ScopedKey key;
  if (RegOpenKeyExA(hive, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return 0;
  DWORD type = REG_NONE;
  // Goes in as the buffer's capacity and comes back as the stored byte count, which the checks
  // below rely on.
  DWORD length = size;
  if (RegQueryValueExA(key.get(), valueName, nullptr, &type, static_cast<BYTE*>(buffer), &length) !=
      ERROR_SUCCESS) {
    return 0;
  }
  if (type == expectedType) {
    if (type == REG_DWORD) return length == sizeof(DWORD) ? 1 : 0;
    if (type == REG_SZ) {
      // Stored texts need not carry their terminator: add it where there is room, and refuse a
      // text that fills the whole buffer without one.
      char* text = static_cast<char*>(buffer);
      if (length == 0) {
        if (size == 0) return 0;
        text[0] = '\0';
      } else if (text[length - 1] != '\0') {
        if (length >= size) return 0;
        text[length] = '\0';
      }
    }
    return 1;
  }
  // Four bytes of binary data also count as an integer: 2a 00 00 00 reads as 42.
  return expectedType == REG_DWORD && type == REG_BINARY && length == sizeof(DWORD) ? 1 : 0;
}

int COMWriteEntry(HKEY hive, const char* section, const char* valueName, const void* data,
                  DWORD size, DWORD type) {
  char path[kKeyPathSize];
  if (!data || !fitsValueName(valueName) || !COMBuildKeyPath(section, path)) return 0;
  ScopedKey key;
  // Creates the section when it is missing, so a first write needs no preparation; reading and
  // deleting only open an existing one.
  if (RegCreateKeyExA(hive, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      key.receive(), nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  return RegSetValueExA(key.get(), valueName, 0, type, static_cast<const BYTE*>(data), size) ==
                 ERROR_SUCCESS
             ? 1
             : 0;
}

int COMDeleteEntry(const char* section, const char* valueName) {
  char path[kKeyPathSize];
  if (!fitsValueName(valueName) || !COMBuildKeyPath(section, path)) return 0;
  ScopedKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, key.receive()) != ERROR_SUCCESS) {
    return 0;
  }
  // Whether the value existed does not matter: afterwards it is gone.
  RegDeleteValueA(key.get(), valueName);
  return 1;
}

int COMReadRegistryString(const char* section, const char* valueName, char* buffer, int size) {
  if (size <= 0) return 0;
  return COMReadEntry(HKEY_LOCAL_MACHINE, section, valueName, buffer, static_cast<DWORD>(size),
                      REG_SZ);
}

int COMReadRegistryInt(const char* section, const char* valueName, int* value) {
  DWORD number = 0;
  if (!COMReadEntry(HKEY_LOCAL_MACHINE, section, valueName, &number, sizeof(number), REG_DWORD)) {
    return 0;
  }
  *value = static_cast<int>(number);
  return 1;
}

int COMWriteRegistryString(const char* section, const char* valueName, const char* text) {
  if (!text) return 0;
  return COMWriteEntry(HKEY_LOCAL_MACHINE, section, valueName, text,
                       static_cast<DWORD>(strlen(text) + 1), REG_SZ);
}

int COMWriteRegistryInt(const char* section, const char* valueName, int value) {
  DWORD number = static_cast<DWORD>(value);
  return COMWriteEntry(HKEY_LOCAL_MACHINE, section, valueName, &number, sizeof(number), REG_DWORD);
}

bool COMIsDuplicate(const char* start, const char* name) {
  // Steps from name to name by length, so every entry before name must be terminated and name must
  // be the start of an entry.
  for (const char* p = start; p < name; p += strlen(p) + 1) {
    if (strcmp(p, name) == 0) return true;
  }
  return false;
}

LONG COMEnumValue(HKEY key, DWORD index, char* position, DWORD* nameLength, DWORD remaining) {
  // The registry counts characters including the terminator on the way in, without it on the way
  // out. With no room left, nothing may be written at position: ask into a scratch byte.
  char scratch[1];
  *nameLength = remaining;
  return RegEnumValueA(key, index, remaining ? position : scratch, nameLength, nullptr, nullptr,
                       nullptr, nullptr);
}

int COMEnumRegistrySection(const char* section, char* buffer, DWORD* remaining,
                           bool skipDuplicates) {
  char path[kKeyPathSize];
  if (!buffer || !COMBuildKeyPath(section, path)) return COM_ENUM_SECTION_FAILED;
  ScopedKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, key.receive()) != ERROR_SUCCESS) {
    return COM_ENUM_SECTION_FAILED;
  }
  char* position = buffer;
  int result = 0;
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = 0;
    LONG status = COMEnumValue(key.get(), index, position, &nameLength, *remaining);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // The returned length excludes the terminator, hence the added 1: "bc" needs 3 bytes, and with
    // 2 left the listing stops here.
    if (status != ERROR_SUCCESS || nameLength + 1 > *remaining) {
      result = COM_ENUM_NO_ROOM;
      break;
    }
    // Leaving position where it is lets the next name overwrite the repeated one, while index
    // still moves on.
    if (skipDuplicates && COMIsDuplicate(buffer, position)) continue;
    position += nameLength + 1;
    *remaining -= nameLength + 1;
  }
  // Closed by hand because the destructor could not report a failure, which takes precedence over
  // the listing's result.
  if (!key.close()) return COM_ENUM_SECTION_FAILED;
  return result;
}
