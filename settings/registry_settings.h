// Registry settings store: tuning settings of the host engine and its user interface, grouped in
// sections below HKLM\SOFTWARE\Tamsel\ZELT\. Every reader supplies a default; a writer given the
// default removes the value, so the registry holds only settings that differ from their defaults.
// host.dll and HostingPanel.dll both export the eight public functions under these names.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int COM_ReadRegistryString(const char* section, const char* valueName, const char* defaultText,
                           char* buffer, int bufferSize);
int COM_ReadRegistryInt32(const char* section, const char* valueName, int defaultValue, int* value);
int COM_ReadRegistryBool(const char* section, const char* valueName, int defaultValue, int* value);
int COM_WriteRegistryString(const char* section, const char* valueName, const char* defaultText,
                            const char* newText);
int COM_WriteRegistryInt32(const char* section, const char* valueName, int defaultValue,
                           int newValue);
int COM_WriteRegistryBool(const char* section, const char* valueName, int defaultValue,
                          int newValue);
int COM_EnumRegistrySection(const char* section, char* buffer, int bufferSize);
int COM_DeleteEntry(const char* section, const char* valueName);

#ifdef __cplusplus
}
#endif

// Results of COM_EnumRegistrySection besides 0.
enum : int {
  COM_ENUM_NO_ROOM = 123,        // the names do not fit, or the listing failed
  COM_ENUM_SECTION_FAILED = 124  // the section could not be opened or closed
};
