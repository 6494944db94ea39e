// host.dll as the client sees it: loaded by name, driven through its exports only.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"

namespace {

TEST(HostDllTest, ExportsAndALifeCycle) {
  HMODULE host = LoadLibraryA("host.dll");
  ASSERT_NE(host, nullptr);
  HostExports exports;
  ASSERT_TRUE(exports.resolve(host));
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

  EXPECT_EQ(exports.ExternalRequest(HCM_QUERY_REMOTE_CONTROL, 0), 0);
  HostDriver driver(exports);
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    HB_ClearTraces();
    driver.launch();
    driver.start(1);
    ASSERT_TRUE(driver.waitForEngine());
    driver.put({0x02});
    for (int i = 0; i < 500 && HB_TraceCount() == 0; ++i) Sleep(10);
    ASSERT_EQ(HB_TraceCount(), 1);
    char trace[128];
    HB_TraceText(0, trace, sizeof(trace));
    EXPECT_STREQ(trace, "Application Hosting Error 2 at line 1475 in HostingCoordinator");
    ASSERT_TRUE(driver.stop());
    EXPECT_EQ(driver.endedCount(), life + 1);
    EXPECT_EQ(exports.GetHCHandle(), nullptr);
  }
  EXPECT_EQ(HB_LiveArrays(), 0);
  EXPECT_EQ(HB_GlobalRefs(), 0) << "the trace class reference was not given back";
  FreeLibrary(host);
}

// A caller built with the platform's own compiler: the lock class bound by that compiler's
// decorated names, called as its members are (the object in ECX at i686).
#if defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#define DECORATED(x86, x64) x86
#else
#define MEMBER_CALL
#define DECORATED(x86, x64) x64
#endif
typedef void*(MEMBER_CALL* Constructor)(void*);
typedef void(MEMBER_CALL* Member)(void*);
typedef bool(MEMBER_CALL* Predicate)(void*);

template <class Function>
Function bound(HMODULE module, const char* name) {
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(HostDllTest, LockClassUnderThePlatformCompilersNames) {
  HMODULE host = LoadLibraryA("host.dll");
  ASSERT_NE(host, nullptr);
  auto construct = bound<Constructor>(
      host, DECORATED("??0CriticalSectionLock@@QAE@XZ", "??0CriticalSectionLock@@QEAA@XZ"));
  auto destroy = bound<Member>(
      host, DECORATED("??1CriticalSectionLock@@QAE@XZ", "??1CriticalSectionLock@@QEAA@XZ"));
  auto getLock = bound<Member>(host, DECORATED("?getLock@CriticalSectionLock@@QAEXXZ",
                                               "?getLock@CriticalSectionLock@@QEAAXXZ"));
  auto noBlockLock =
      bound<Predicate>(host, DECORATED("?noBlockLock@CriticalSectionLock@@QAE_NXZ",
                                       "?noBlockLock@CriticalSectionLock@@QEAA_NXZ"));
  auto releaseLock = bound<Member>(host, DECORATED("?releaseLock@CriticalSectionLock@@QAEXXZ",
                                                   "?releaseLock@CriticalSectionLock@@QEAAXXZ"));
  ASSERT_TRUE(construct && destroy && getLock && noBlockLock && releaseLock);

  // Room for the class (one platform critical section), as the caller's compiler lays it out.
  alignas(16) unsigned char object[sizeof(CRITICAL_SECTION)];
  EXPECT_EQ(construct(object), object) << "the constructor gives the object back";
  getLock(object);
  getLock(object);  // recursive: the owner takes it again
  EXPECT_TRUE(noBlockLock(object));
  std::atomic<bool> taken{false};
  std::thread other([&] {
    getLock(object);
    taken = true;
    releaseLock(object);
  });
  Sleep(150);
  EXPECT_FALSE(taken) << "another thread got the lock while it was held";
  for (int level = 0; level < 3; ++level) releaseLock(object);
  other.join();
  EXPECT_TRUE(taken);
  destroy(object);
  FreeLibrary(host);
}

}  // namespace
