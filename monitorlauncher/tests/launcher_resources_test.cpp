// What the executable carries: version record, project name, icon group, manifest, the three
// registry scripts and the type library.
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include <string>

#include "launcher_fixture.h"
#include "pxclient.h"

namespace {

using namespace pxtest;

// RT_MANIFEST and RT_GROUP_ICON as wide names (the headers give them as narrow ones).
const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);
const wchar_t* const kIconGroupType = MAKEINTRESOURCEW(14);

// The query names the string table for U.S. English (0409) in Unicode (04B0 hex = 1200). The value
// found points into `block`, and the returned string is a copy of it.
std::wstring versionString(const std::vector<BYTE>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || value == nullptr) {
    return L"<missing>";
  }
  return static_cast<const wchar_t*>(value);
}

TEST(LauncherResources, VersionRecordIconManifestScriptsAndTypeLibrary) {
  const std::wstring exe = launcherPath();
  DWORD ignored = 0;
  // The size is 0 when the file has no version record, which leaves the block empty for the next
  // check.
  std::vector<BYTE> block(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  EXPECT_EQ(versionString(block, L"FileDescription"), L"Pellix File Watcher");
  EXPECT_EQ(versionString(block, L"InternalName"), L"PXClient");
  EXPECT_EQ(versionString(block, L"OriginalFilename"), L"PXClient.exe");
  EXPECT_EQ(versionString(block, L"ProductName"), L"Pellix");
  EXPECT_EQ(versionString(block, L"BuildConfiguration"), L"Release");
  // A single space, which still differs from the "<missing>" that versionString gives for an
  // absent entry.
  EXPECT_EQ(versionString(block, L"OLESelfRegister"), L" ");
  EXPECT_EQ(versionString(block, L"FileVersion"), versionString(block, L"ProductVersion"));

  // Loaded as data, the executable's resources can be read without running any of its code.
  win::ScopedModule module(LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module);
  wchar_t name[32] = {};
  EXPECT_GT(LoadStringW(module.get(), 101, name, 32), 0);
  EXPECT_STREQ(name, L"PXClient");
  for (int script : {126, 148, 222}) {
    EXPECT_NE(FindResourceW(module.get(), MAKEINTRESOURCEW(script), L"REGISTRY"), nullptr)
        << script;
  }
  HRSRC manifest = FindResourceW(module.get(), MAKEINTRESOURCEW(1), kManifestType);
  ASSERT_NE(manifest, nullptr);
  // Resource data has no terminating zero, so the length has to come from SizeofResource.
  const std::string text(
      static_cast<const char*>(LockResource(LoadResource(module.get(), manifest))),
      SizeofResource(module.get(), manifest));
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);

  HRSRC group = FindResourceW(module.get(), MAKEINTRESOURCEW(222), kIconGroupType);
  ASSERT_NE(group, nullptr);
  const auto* header = static_cast<const WORD*>(LockResource(LoadResource(module.get(), group)));
  // An icon group starts with three WORDs: reserved, type and count, so the count is at index 2.
  EXPECT_EQ(header[2], 9);  // idCount: nine images
  // The id 222 is also used by a registry script above; that is no clash, because resource ids are
  // separate for each type.
  win::ScopedIcon icon(
      static_cast<HICON>(LoadImageW(module.get(), MAKEINTRESOURCEW(222), IMAGE_ICON, 32, 32, 0)));
  EXPECT_TRUE(icon);

  win::ComPtr<ITypeLib> library;
  // REGKIND_NONE loads the library without registering it, so this test leaves the registry as it
  // was.
  ASSERT_EQ(LoadTypeLibEx(exe.c_str(), REGKIND_NONE, library.put()), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, LIBID_PXCLIENTLib);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  // The attributes belong to the library and go back to it; the checks before this are EXPECTs, so
  // a mismatch does not skip the release.
  library->ReleaseTLibAttr(attributes);
  BSTR libraryName = nullptr, help = nullptr;
  // Index -1 asks for the documentation of the library itself. The caller owns the returned
  // strings and frees them.
  ASSERT_EQ(library->GetDocumentation(-1, &libraryName, &help, nullptr, nullptr), S_OK);
  EXPECT_STREQ(libraryName, L"PXCLIENTLib");
  EXPECT_STREQ(help, L"Pellix v5 Client 1.0 Type Library");
  SysFreeString(libraryName);
  SysFreeString(help);
  win::ComPtr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IPXVerbProcessor, info.put()), S_OK);
  BSTR methodHelp = nullptr;
  // Here 1 is a member id, not a position: it selects the method whose dispatch id is 1.
  ASSERT_EQ(info->GetDocumentation(1, nullptr, &methodHelp, nullptr, nullptr), S_OK);
  EXPECT_STREQ(methodHelp, L"Execute a specific command from the Pellix plugin");
  SysFreeString(methodHelp);
}

}  // namespace
