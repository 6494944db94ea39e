// Shared pieces of the plug-in tests: folders, registry fixtures, the registered controls.
#pragma once

#include <windows.h>

#include <string>

#include "browser_host.h"

namespace plugintest {

// The folder of the test binary (bin-plugin), without a trailing separator.
std::wstring binFolder();

// Writes the browser's machine-wide keys: default value (none: left out), CurrentVersion and
// the install directory below it. Empty arguments leave that part out.
void writeBrowserKey(const wchar_t* product, const wchar_t* defaultValue,
                     const wchar_t* currentVersion, const std::wstring& installDir);
void clearBrowserKeys();
// Removes the proxy key, and its parents where they hold nothing else.
void clearProxyKey();

// Registers the control stand-ins once per process.
void registerControls();
long controlsLiveObjects();

// Makes the plug-in's copy of the browser table the stand-in browser's, without the core
// library lookup that NP_Initialize does.
void useStandinBrowser();

std::string readRegistryText(HKEY root, const wchar_t* key, const wchar_t* name, bool* found);
}  // namespace plugintest
