// The main job's client changes the host's remote-control setting for its session: the host's
// settings must be as they were once it has ended, whether the value was there or not.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../../../settings/registry_names.h"
#include "../../../settings/registry_store.h"
#include "com/tests/registry_listing.h"

namespace {

const std::string kSection = std::string(kSettingsRoot) + HIM_REG_SECTION;

regtest::Listing settings() {
  return regtest::listing(HKEY_LOCAL_MACHINE, L"HKLM", L"SOFTWARE\\Tamsel");
}

// The main job for a moment: the engine, notepad shared, the setting permitted, shut down.
DWORD runMainJob() {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  char command[] = "hostbridge_client.exe --seconds 1 --no-script";
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return GetLastError();
  }
  DWORD code = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 ? 0 : STILL_ACTIVE;
  if (code == 0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(MainJobSettings, RemoteControlSettingIsAsBeforeTheJob) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSection.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            0);
  RegDeleteValueA(key, HIM_REG_CONTROL_ENTRY);
  // As a fresh prefix has it (no value), and as a user who refused it has it (0).
  for (bool planted : {false, true}) {
    SCOPED_TRACE(planted ? "value 0" : "no value");
    if (planted) {
      DWORD refused = 0;
      RegSetValueExA(key, HIM_REG_CONTROL_ENTRY, 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&refused), sizeof refused);
    }
    const regtest::Listing before = settings();
    EXPECT_EQ(runMainJob(), 0u);
    const regtest::Listing after = settings();
    EXPECT_EQ(after, before) << "changed:\n" << regtest::printable(regtest::added(before, after));
  }
  RegDeleteValueA(key, HIM_REG_CONTROL_ENTRY);
  RegCloseKey(key);
}

}  // namespace
