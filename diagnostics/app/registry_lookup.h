// Bounded reads of the registry strings the tool consults.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

enum class RegistryRead { ok, missing, tooLong };

// The string value (REG_SZ or REG_EXPAND_SZ, taken as stored) of valueName (nullptr: the default
// value) in root\subkey, cut at its first NUL, read wide and given in UTF-8. tooLong when it needs
// more than maxChars characters with its terminator; missing when the key or value is absent or
// not a string.
RegistryRead readRegistryString(HKEY root, const char* subkey, const char* valueName,
                                size_t maxChars, std::string& value);
RegistryRead readRegistryString(HKEY key, const char* valueName, size_t maxChars,
                                std::string& value);
