// Registry keys and values the diagnostics tool reads (all read-only).
#pragma once

#include <cstddef>

// Directory that holds the dependency lists (HKEY_LOCAL_MACHINE).
inline constexpr char kDataKey[] = "Software\\Pellix\\Pellix Client\\V6";
inline constexpr char kDataValue[] = "Data";
// Which browser handles web pages (HKEY_CLASSES_ROOT, default value), read into this many bytes.
inline constexpr char kHtmlKey[] = ".html";
inline constexpr size_t kHtmlHandlerBytes = 512;
// Netscape 3 (HKEY_CURRENT_USER) and the installed Netscape 4 versions (HKEY_LOCAL_MACHINE).
inline constexpr char kNetscape3Key[] = "Software\\Netscape\\Netscape Navigator\\Main";
inline constexpr char kNetscape4Key[] = "Software\\Netscape\\Netscape Navigator";
inline constexpr char kInstallDirectoryValue[] = "Install Directory";
// Present once Internet Explorer 4 is installed (HKEY_LOCAL_MACHINE).
inline constexpr char kIe4SetupKey[] = "Software\\Microsoft\\IE4\\SETUP";
// Default value: the Internet Explorer executable (HKEY_LOCAL_MACHINE).
inline constexpr char kIeAppPathKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
