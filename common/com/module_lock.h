// The module's COM lock count: live objects plus IClassFactory::LockServer locks.
//
// Every object made through com::Object<T> locks the module while it lives; class factories lock
// it in LockServer(TRUE). A DLL answers DllCanUnloadNow with moduleLockCount() == 0. An EXE server
// installs an idle callback, which runs on the unlocking thread each time the count drops to 0
// (keep it short: set a flag, signal an event).
#pragma once

namespace com {

using ModuleIdleCallback = void (*)(void* context) noexcept;

// Interlocked; returns the new count.
long lockModule() noexcept;
long unlockModule() noexcept;
long moduleLockCount() noexcept;

// Installs (or, with nullptr, removes) the callback run when the count reaches 0. Install it
// before the first object exists (at start-up) and remove it after the last is gone.
void setModuleIdleCallback(ModuleIdleCallback callback, void* context) noexcept;

// Holds one module lock for its lifetime.
class ModuleLockHolder {
 public:
  ModuleLockHolder() noexcept { lockModule(); }
  ~ModuleLockHolder() { unlockModule(); }
  ModuleLockHolder(const ModuleLockHolder&) = delete;
  ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

}  // namespace com
