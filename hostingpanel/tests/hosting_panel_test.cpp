// HostingPanel.dll as the host loads it: by name, through its two exports.
#include <gtest/gtest.h>
#include <windows.h>

#include "hosting_contract.h"

namespace {

TEST(HostingPanelTest, InstanceLifeAndDefaults) {
  HMODULE library = LoadLibraryA("HostingPanel.dll");
  ASSERT_NE(library, nullptr);
  // The step through void* avoids a direct cast between unrelated function pointer types, which
  // some compilers warn about.
  auto getInstance = reinterpret_cast<GetInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "GetInstance")));
  auto releaseInstance = reinterpret_cast<ReleaseInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "ReleaseInstance")));
  // ASSERT rather than EXPECT, because the calls below would jump through a null pointer.
  ASSERT_NE(getInstance, nullptr);
  ASSERT_NE(releaseInstance, nullptr);
  for (const char* name :
       {"COM_ReadRegistryString", "COM_ReadRegistryInt32", "COM_ReadRegistryBool",
        "COM_WriteRegistryString", "COM_WriteRegistryInt32", "COM_WriteRegistryBool",
        "COM_EnumRegistrySection", "COM_DeleteEntry"}) {
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
  // A null host is accepted here: creating the panel and the calls below must work without one.
  HostingPanel* panel = getInstance(nullptr);
  ASSERT_NE(panel, nullptr);
  EXPECT_STREQ(panel->getTitlelessWindowName(), "<NULL>");
  // The defaults do nothing, whatever they are given.
  panel->notifyAppListChange();
  panel->setResourceDll(nullptr);
  panel->appSelectionComplete(nullptr, HostingAppShare);
  panel->displayLatency(1, 2, 3);
  releaseInstance(panel);
  // Releasing null does nothing, since it ends in delete.
  releaseInstance(nullptr);
  // Only gives back this test's reference; getInstance has pinned the library, so it stays loaded.
  FreeLibrary(library);
}

}  // namespace
