/*
 * Puts the rule about defaults on top of the plain registry operations of the store. A reader asks
 * the store first and falls back on the caller's default when that fails; a writer compares with
 * the default first and turns an equal value into a deletion. No state is kept between calls, so
 * reader and writer of one setting must be given the same default: a value dropped by the writer
 * comes back as whatever the reader supplies.
 */
#include "registry_settings.h"

#include <cstring>

#include "registry_store.h"

int COM_ReadRegistryString(const char* section, const char* valueName, const char* defaultText,
                           char* buffer, int bufferSize) {
  if (buffer && bufferSize > 0 && COMReadRegistryString(section, valueName, buffer, bufferSize)) {
    return 1;
  }
  const char* text = defaultText ? defaultText : "";
  if (buffer && bufferSize > 0) {
    size_t length = strnlen(text, static_cast<size_t>(bufferSize) - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
  }
  // Counts the whole default with its terminator even when the copy above was cut, so "Default"
  // gives 8 for a 4-byte buffer.
  return defaultText ? static_cast<int>(strlen(defaultText) + 1) : 0;
}

int COM_ReadRegistryInt32(const char* section, const char* valueName, int defaultValue,
                          int* value) {
  int number = defaultValue;
  int read = COMReadRegistryInt(section, valueName, &number);
  if (value) *value = read ? number : defaultValue;
  return read;
}

int COM_ReadRegistryBool(const char* section, const char* valueName, int defaultValue, int* value) {
  int number = defaultValue;
  if (!COMReadRegistryInt(section, valueName, &number)) number = defaultValue;
  if (value) *value = number != 0 ? 1 : 0;
  // Hands back the number unreduced: a stored 5 returns 5 while value receives 1.
  return number;
}

int COM_WriteRegistryString(const char* section, const char* valueName, const char* defaultText,
                            const char* newText) {
  if (!newText) return 0;
  if (defaultText && _stricmp(newText, defaultText) == 0) {
    return COMDeleteEntry(section, valueName);
  }
  return COMWriteRegistryString(section, valueName, newText);
}

int COM_WriteRegistryInt32(const char* section, const char* valueName, int defaultValue,
                           int newValue) {
  if (newValue == defaultValue) return COMDeleteEntry(section, valueName);
  return COMWriteRegistryInt(section, valueName, newValue);
}

int COM_WriteRegistryBool(const char* section, const char* valueName, int defaultValue,
                          int newValue) {
  return COM_WriteRegistryInt32(section, valueName, defaultValue, newValue);
}

int COM_EnumRegistrySection(const char* section, char* buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0) return COM_ENUM_NO_ROOM;
  DWORD remaining = static_cast<DWORD>(bufferSize);
  int result = COMEnumRegistrySection(section, buffer, &remaining, false);
  if (result != 0) return result;
  if (remaining == 0) return COM_ENUM_NO_ROOM;
  // Names "a" and "bc" take 5 of 6 bytes and leave 1, so the list's terminator lands at index 5.
  buffer[bufferSize - static_cast<int>(remaining)] = '\0';
  return 0;
}

int COM_DeleteEntry(const char* section, const char* valueName) {
  return COMDeleteEntry(section, valueName);
}
