/*
 * Keeps the module's lock count in one interlocked variable and runs the installed callback on the
 * thread whose unlock brings it to 0.
 */
#include "module_lock.h"

#include <windows.h>

namespace com {
namespace {

LONG volatile gLockCount = 0;
ModuleIdleCallback gIdleCallback = nullptr;
void* gIdleContext = nullptr;

}  // namespace

long lockModule() noexcept {
  return InterlockedIncrement(&gLockCount);
}

long unlockModule() noexcept {
  const long count = InterlockedDecrement(&gLockCount);
  if (count == 0 && gIdleCallback != nullptr) gIdleCallback(gIdleContext);
  return count;
}

long moduleLockCount() noexcept {
  // Exchanging 0 for 0 leaves the count as it is.
  return InterlockedCompareExchange(&gLockCount, 0, 0);
}

void setModuleIdleCallback(ModuleIdleCallback callback, void* context) noexcept {
  gIdleContext = context;
  gIdleCallback = callback;
}

}  // namespace com
