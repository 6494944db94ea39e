/*
 * Writes two kinds of entry under HKEY_CURRENT_USER: a mark on a server's key and the restart
 * command under RunOnce. Both functions walk down to their key through RegistryKey objects, whose
 * destructors close the handles on every return path. The first registry call that fails ends the
 * function with its own code, so a later step can rely on the handle opened before it.
 */
#include "relay_registry.h"

namespace urlrelay {
namespace {

// Owns one key handle. open and create overwrite key_ without closing an earlier handle, so call
// one of them, once, on each object.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  LONG open(HKEY parent, const char* name, REGSAM access) {
    return RegOpenKeyExA(parent, name, 0, access, &key_);
  }
  LONG create(HKEY parent, const char* name, REGSAM access) {
    return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &key_, nullptr);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

LONG markServerValidated(const std::string& server) {
  if (server.find('\\') != std::string::npos) return ERROR_INVALID_NAME;
  RegistryKey servers;
  // Creating also makes the missing parents in the path.
  if (LONG status = servers.create(HKEY_CURRENT_USER, kServersKey, KEY_CREATE_SUB_KEY)) {
    return status;
  }
  RegistryKey serverKey;
  // An empty name reopens servers itself, now with the KEY_SET_VALUE right that the handle above
  // lacks.
  if (LONG status = serverKey.create(servers.get(), server.c_str(), KEY_SET_VALUE)) return status;
  const DWORD validated = 1;
  return RegSetValueExA(serverKey.get(), kValidatedValue, 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&validated), sizeof validated);
}

LONG storeRestartCommand(const std::string& command) {
  // Opened one level at a time, as only the last level needs more than reading.
  RegistryKey software, microsoft, windows, currentVersion, runOnce;
  if (LONG status = software.open(HKEY_CURRENT_USER, "Software", KEY_READ)) return status;
  if (LONG status = microsoft.open(software.get(), "Microsoft", KEY_READ)) return status;
  if (LONG status = windows.open(microsoft.get(), "Windows", KEY_READ)) return status;
  // RunOnce may not exist yet, and creating it needs KEY_CREATE_SUB_KEY on its parent.
  if (LONG status =
          currentVersion.open(windows.get(), "CurrentVersion", KEY_READ | KEY_CREATE_SUB_KEY)) {
    return status;
  }
  if (LONG status = runOnce.create(currentVersion.get(), "RunOnce", KEY_SET_VALUE)) return status;
  // REG_SZ data counts its terminating NUL: a command of 9 characters is stored as 10 bytes.
  return RegSetValueExA(runOnce.get(), kRestartValue, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>(command.size() + 1));
}

}  // namespace urlrelay
