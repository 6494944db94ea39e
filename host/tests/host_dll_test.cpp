// host.dll as the client sees it: loaded by name, driven through its exports only.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"

namespace {

TEST(HostDllTest, ExportsAndALifeCycle) {
  HMODULE host = LoadLibraryA("host.dll");
  ASSERT_NE(host, nullptr);
  HostExports exports;
  ASSERT_TRUE(exports.resolve(host));
  // Looked up with EXPECT, so one run lists every missing name.
  for (const char* name :
       {"COM_ReadRegistryString", "COM_ReadRegistryInt32", "COM_ReadRegistryBool",
        "COM_WriteRegistryString", "COM_WriteRegistryInt32", "COM_WriteRegistryBool",
        "COM_EnumRegistrySection", "COM_DeleteEntry", "_ZN19CriticalSectionLock7getLockEv",
        "_ZN19CriticalSectionLock11noBlockLockEv", "_ZN19CriticalSectionLock11releaseLockEv"}) {
    EXPECT_NE(GetProcAddress(host, name), nullptr) << name;
  }
  char text[64];
  ASSERT_GT(LoadStringA(host, 5000, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "Application Hosting Error");

  // No engine has been started yet, and the query must still return 0.
  EXPECT_EQ(exports.ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0), 0);
  HostDriver driver(exports);
  // The second life shows that a stopped engine can be started again in the same loaded library.
  // Traces are cleared per life, while endedCount() accumulates.
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    HB_ClearTraces();
    driver.launch();
    driver.start(1);
    ASSERT_TRUE(driver.waitForEngine());
    driver.put({0x02});
    // The refusal is reported asynchronously, so wait up to about 5 s. The 2 in the expected text
    // is the message's first byte.
    for (int i = 0; i < 500 && HB_TraceCount() == 0; ++i) Sleep(10);
    ASSERT_EQ(HB_TraceCount(), 1);
    char trace[128];
    HB_TraceText(0, trace, sizeof(trace));
    EXPECT_STREQ(trace, "Application Hosting Error 2 at line 1475 in HostingCoordinator");
    ASSERT_TRUE(driver.stop());
    EXPECT_EQ(driver.endedCount(), life + 1);
    EXPECT_EQ(exports.GetHCHandle(), nullptr);
  }
  // Counted after both lives, so a leak in either one shows up here.
  EXPECT_EQ(HB_LiveArrays(), 0);
  EXPECT_EQ(HB_GlobalRefs(), 0) << "the trace class reference was not given back";
  FreeLibrary(host);
}

}  // namespace
