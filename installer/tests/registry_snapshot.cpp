// Saves the machine's hive and the users' hives to files, for the listings the installer tests
// take before installing and after removing the package. Under Wine a saved hive is text in the
// registry's own file format, which tests/prefix_listing.py reads.
//   registry_snapshot <machine file> <users file>
#include <windows.h>

#include <cstdio>

#include "win/handles.h"

namespace {

// Saving a hive needs the backup privilege, which the token holds but has not enabled.
bool enableBackupPrivilege() {
  win::ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
    return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  return LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &privileges.Privileges[0].Luid) &&
         AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

bool save(HKEY hive, const wchar_t* file) {
  DeleteFileW(file);  // a hive is never saved over an existing file
  const LONG result = RegSaveKeyW(hive, file, nullptr);
  if (result != ERROR_SUCCESS) std::fprintf(stderr, "cannot save a hive: error %ld\n", result);
  return result == ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: registry_snapshot <machine file> <users file>\n");
    return 2;
  }
  if (!enableBackupPrivilege()) {
    std::fprintf(stderr, "cannot enable the backup privilege\n");
    return 1;
  }
  return save(HKEY_LOCAL_MACHINE, argv[1]) && save(HKEY_USERS, argv[2]) ? 0 : 1;
}
