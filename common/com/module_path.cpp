/*
 * Finds the module that holds an address and reads a module's file path into a buffer that doubles
 * until the name fits.
 */
#include "module_path.h"

#include <new>

namespace com {

HMODULE moduleOfAddress(const void* address) noexcept {
  HMODULE module = nullptr;
  // The handle carries no reference of its own, so the caller must not free it.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

HRESULT modulePath(HMODULE module, std::wstring& path) noexcept {
  // Long-path-aware systems can return paths beyond MAX_PATH: grow until the name fits.
  constexpr DWORD kLimit = 32768;
  try {
    for (DWORD size = MAX_PATH; size <= kLimit; size *= 2) {
      path.assign(size, L'\0');
      // A stale ERROR_INSUFFICIENT_BUFFER from an earlier call would make the test below reject a
      // name that fits.
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetModuleFileNameW(module, path.data(), size);
      if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
      if (length < size && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        path.resize(length);
        return S_OK;
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  path.clear();
  return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace com
