// Finding the browser's core library: the install directory and major version from the
// browser's machine-wide registry keys, then four candidate paths in a fixed order.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct BrowserInstall {
  int16_t majorVersion = 0;
  std::wstring installDir;  // empty when the registry does not name one
};

// Reads "Software\Mozilla\Mozilla Firefox" (or its ESR key) below HKEY_LOCAL_MACHINE.
BrowserInstall readBrowserInstall();

// "\XPCOM.DLL" before major version 22, "\XUL.DLL" from 22 on.
const wchar_t* coreLibraryName(int16_t majorVersion) noexcept;

// The paths tried, in order: install directory, the two usual program folders, the name alone.
std::vector<std::wstring> coreLibraryCandidates(const BrowserInstall& install);

// The first candidate that loads, or null.
HMODULE loadBrowserCoreLibrary();
