// Internal operations of the settings store, on which the exported COM_ functions are built.
#pragma once

#include <windows.h>

// Root of every section, below HKEY_LOCAL_MACHINE.
inline constexpr char kSettingsRoot[] = "SOFTWARE\\Tamsel\\ZELT\\";
// The integer "multicast" is read from the gateway service's key, whatever section is named.
inline constexpr char kMulticastValueName[] = "multicast";
inline constexpr char kMulticastKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\Conferencing Gateway\\";
// Key paths are built in an area of this size; longer section names are refused.
inline constexpr int kKeyPathSize = 256;
// Value names that would not fit that area either are refused as well.
inline constexpr int kValueNameSize = 256;

// Builds root + section into path (kKeyPathSize bytes). False when it does not fit or section is
// null.
bool COMBuildKeyPath(const char* section, char* path);

int COMReadEntry(HKEY hive, const char* section, const char* valueName, void* buffer, DWORD size,
                 DWORD expectedType);
int COMWriteEntry(HKEY hive, const char* section, const char* valueName, const void* data,
                  DWORD size, DWORD type);
int COMDeleteEntry(const char* section, const char* valueName);

int COMReadRegistryString(const char* section, const char* valueName, char* buffer, int size);
int COMReadRegistryInt(const char* section, const char* valueName, int* value);
int COMWriteRegistryString(const char* section, const char* valueName, const char* text);
int COMWriteRegistryInt(const char* section, const char* valueName, int value);

// Lists the value names of a section one after another, each terminated; the list's own final
// terminator is added by the caller. remaining is the free space on entry and on return.
int COMEnumRegistrySection(const char* section, char* buffer, DWORD* remaining,
                           bool skipDuplicates);
// One name at index; ERROR_SUCCESS, ERROR_NO_MORE_ITEMS, ERROR_MORE_DATA or another failure.
LONG COMEnumValue(HKEY key, DWORD index, char* position, DWORD* nameLength, DWORD remaining);
// True when name already stands among the names from start up to (not including) name.
bool COMIsDuplicate(const char* start, const char* name);
