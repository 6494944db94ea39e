// The two per-user registry entries urlrelay writes. Each returns the error code of the last
// registry operation it performed (ERROR_SUCCESS when all worked).
#pragma once

#include <windows.h>

#include <string>

namespace urlrelay {

inline constexpr char kServersKey[] = "Software\\Pellix\\Pellix Client\\V7\\Servers";
inline constexpr char kValidatedValue[] = "Validated";
inline constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr char kRestartValue[] = "PX_Load_on_reboot";

// Sets "Validated" to 1 on the server's subkey of kServersKey; an empty server marks kServersKey
// itself. A server holding a backslash would name a nested key, not one subkey: it is refused with
// ERROR_INVALID_NAME and nothing is written.
LONG markServerValidated(const std::string& server);

// Stores the command that reopens the service page at the next logon.
LONG storeRestartCommand(const std::string& command);

}  // namespace urlrelay
