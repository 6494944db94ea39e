/*
 * Serves type information from a fixed table, filling an entry when an interface is first asked
 * for. Search, load and release run under one exclusive lock, so two threads cannot load the same
 * entry twice. The table owns one reference to each stored ITypeInfo; callers borrow the pointer,
 * which may dangle once releaseTypeInfoCache() has run.
 */
#include "dispatch_impl.h"

#include <string>

#include "module_path.h"
#include "win/handles.h"

namespace com {
namespace {

struct CacheEntry {
  const TypeLibraryRef* library;
  IID iid;
  ITypeInfo* info;
};

// A handful of interfaces per module: a small fixed table under one lock.
constexpr int kCacheSize = 16;
CacheEntry gCache[kCacheSize];
int gCacheCount = 0;
SRWLOCK gCacheLock = SRWLOCK_INIT;

HRESULT loadTypeLibrary(const TypeLibraryRef& library, win::ComPtr<ITypeLib>& out) noexcept {
  HRESULT hr =
      LoadRegTypeLib(*library.libid, library.major, library.minor, LOCALE_NEUTRAL, out.put());
  if (SUCCEEDED(hr)) return hr;
  // Not registered (or registered elsewhere): the library built into this module.
  std::wstring path;
  // The address of gCache lies in the module this code is linked into, which may be a DLL rather
  // than the process's executable.
  const HRESULT pathResult = modulePath(moduleOfAddress(&gCache), path);
  if (FAILED(pathResult)) return pathResult;
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, out.put());
}

}  // namespace

ITypeInfo* cachedTypeInfo(const TypeLibraryRef& library, REFIID iid, HRESULT* error) noexcept {
  AcquireSRWLockExclusive(&gCacheLock);
  ITypeInfo* found = nullptr;
  for (int i = 0; i < gCacheCount; ++i) {
    // Libraries match by the address of their TypeLibraryRef, not by LIBID.
    if (gCache[i].library == &library && gCache[i].iid == iid) found = gCache[i].info;
  }
  HRESULT hr = S_OK;
  if (found == nullptr) {
    win::ComPtr<ITypeLib> typeLibrary;
    hr = loadTypeLibrary(library, typeLibrary);
    win::ComPtr<ITypeInfo> info;
    if (SUCCEEDED(hr)) hr = typeLibrary->GetTypeInfoOfGuid(iid, info.put());
    // Nothing is evicted: with 16 entries stored, a new interface fails.
    if (SUCCEEDED(hr) && gCacheCount == kCacheSize) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      found = info.detach();
      gCache[gCacheCount++] = CacheEntry{&library, iid, found};
    }
  }
  ReleaseSRWLockExclusive(&gCacheLock);
  if (error != nullptr) *error = hr;
  return found;
}

void releaseTypeInfoCache() noexcept {
  AcquireSRWLockExclusive(&gCacheLock);
  for (int i = 0; i < gCacheCount; ++i) gCache[i].info->Release();
  gCacheCount = 0;
  ReleaseSRWLockExclusive(&gCacheLock);
}

}  // namespace com
