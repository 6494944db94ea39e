// Registration of the type library built into a module as resource "TYPELIB" 1, through the
// system's type-library calls (RegisterTypeLib / UnRegisterTypeLib).
//
//   HRESULT hr = com::registerTypeLibrary(path.c_str());     // writes TypeLib and Interface keys
//   hr = com::unregisterTypeLibrary(path.c_str());           // removes them again
#pragma once

#include <windows.h>

namespace com {

// A failed registration removes what it wrote before it failed.
HRESULT registerTypeLibrary(const wchar_t* modulePath) noexcept;
// Also removes interface keys that name the library when the library's own key is missing.
// Succeeds when the library is not registered at all.
HRESULT unregisterTypeLibrary(const wchar_t* modulePath) noexcept;

}  // namespace com
