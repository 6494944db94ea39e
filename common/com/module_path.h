// Full paths of modules, of any length.
//
//   HMODULE self = com::moduleOfAddress(&someFunction);   // the DLL or EXE holding that code
//   std::wstring path;
//   HRESULT hr = com::modulePath(self, path);             // nullptr: the process's executable
#pragma once

#include <windows.h>

#include <string>

namespace com {

HMODULE moduleOfAddress(const void* address) noexcept;
// The module's file path; E_OUTOFMEMORY or the system error when it cannot be read.
HRESULT modulePath(HMODULE module, std::wstring& path) noexcept;

}  // namespace com
