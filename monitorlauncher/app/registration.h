// Registration of the server: the AppID script, the two class scripts and the type library.
#pragma once

#include <windows.h>

namespace pxclient {

// Registers from the executable at `exePath`. On a failure, whatever was written is removed
// again and the first error is returned.
HRESULT registerServer(const wchar_t* exePath) noexcept;

// Removes the AppID entries, the classes and the type library; every step runs, the first error
// is returned.
HRESULT unregisterServer(const wchar_t* exePath) noexcept;

}  // namespace pxclient
