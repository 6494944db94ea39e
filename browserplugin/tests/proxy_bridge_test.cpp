// The proxy bridge through NP_Initialize, against the browser core stand-in's profiles. The
// stand-in's method tables follow the published slot numbers of each interface id, so a call
// through the wrong slot shows as a stray call.
#include <gtest/gtest.h>

#include "entry_points.h"
#include "proxy_bridge.h"
#include "test_support.h"
#include "win/handles.h"

using namespace plugintest;

namespace {

class ProxyBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    clearBrowserKeys();
    clearProxyKey();
    folder_ = binFolder() + L"\\firefox";
    writeBrowserKey(L"Mozilla Firefox", L"115.0", L"115.0 (x64 en-US)", folder_);
    // core_ holds its own reference for the whole test, so the chosen profile and the function
    // pointers below stay valid whatever the plug-in does with its reference.
    core_.reset(
        LoadLibraryW((folder_ + L"\\XUL.DLL").c_str()));  // the same module the plug-in loads
    ASSERT_TRUE(core_);
    // The casts switch off the compiler's type check, so these signatures must match the exports
    // exactly. A missing export gives null, which the last assertion of SetUp catches.
    setProfile_ = reinterpret_cast<void (*)(const char*)>(
        reinterpret_cast<void*>(GetProcAddress(core_.get(), "StandinSetProxyProfile")));
    live_ = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(core_.get(), "StandinCoreLiveObjects")));
    strings_ = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(core_.get(), "StandinCoreOutstandingStrings")));
    strays_ = reinterpret_cast<long (*)(long*)>(
        reinterpret_cast<void*>(GetProcAddress(core_.get(), "StandinCoreStrayCalls")));
    ASSERT_TRUE(setProfile_ && live_ && strings_ && strays_);
  }
  void TearDown() override {
    clearBrowserKeys();
    clearProxyKey();
  }

  // The profile must be set before NP_Initialize, because the bridge reads the preferences during
  // that call. NP_Shutdown is not called, so a second use in one test initializes again on top of
  // the first. The balance checks do not stop the test, and the caller still gets the result.
  NPError initializeWith(const char* profile) {
    setProfile_(profile);
    NPNetscapeFuncs table = browserhost::browserFuncs();
    NPError result = NP_Initialize(&table);
    EXPECT_EQ(0, live_()) << "every browser service released";
    EXPECT_EQ(0, strings_()) << "every preference string freed";
    long slot = -1;
    EXPECT_EQ(0, strays_(&slot)) << profile << ": a method called through slot " << slot;
    return result;
  }
  // found lets a test tell a value that is present but empty from one that is missing.
  static std::string text(const wchar_t* name, bool* found = nullptr) {
    return readRegistryText(HKEY_CURRENT_USER, kProxyKeyPath, name, found);
  }
  // The nine values of the stand-in's "full" profile.
  static void expectFullProfile() {
    EXPECT_EQ(2u, number(L"network.proxy.type"));
    EXPECT_EQ("web.proxy.example", text(L"network.proxy.http"));
    EXPECT_EQ(3128u, number(L"network.proxy.http_port"));
    EXPECT_EQ("ssl.proxy.example", text(L"network.proxy.ssl"));
    EXPECT_EQ(3129u, number(L"network.proxy.ssl_port"));
    EXPECT_EQ("socks.proxy.example", text(L"network.proxy.socks"));
    EXPECT_EQ(1080u, number(L"network.proxy.socks_port"));
    EXPECT_EQ("intranet.example", text(L"network.proxy.no_proxies_on"));
    EXPECT_EQ("http://wpad.example/proxy.pac", text(L"network.proxy.autoconfig_url"));
  }
  // A missing value, or one that is not a DWORD, makes the query fail and leaves 0xFFFFFFFF, so it
  // cannot pass for a port written as 0.
  static DWORD number(const wchar_t* name) {
    DWORD value = 0xFFFFFFFF, bytes = sizeof value;
    RegGetValueW(HKEY_CURRENT_USER, kProxyKeyPath, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes);
    return value;
  }

  std::wstring folder_;
  win::ScopedModule core_;
  // These four point into the module held by core_ and are null until SetUp has resolved them.
  void (*setProfile_)(const char*) = nullptr;
  long (*live_)() = nullptr;
  long (*strings_)() = nullptr;
  long (*strays_)(long*) = nullptr;
};

TEST_F(ProxyBridge, HttpOnlyProfileCreatesTheKeyPathAndWritesAllNineValues) {
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("http-only"));
  EXPECT_EQ(1u, number(L"network.proxy.type"));
  EXPECT_EQ("proxy.pellix.example", text(L"network.proxy.http"));
  EXPECT_EQ(8080u, number(L"network.proxy.http_port"));
  bool found = false;
  EXPECT_EQ("", text(L"network.proxy.ssl", &found));
  EXPECT_TRUE(found);
  EXPECT_EQ("", text(L"network.proxy.socks", &found));
  EXPECT_TRUE(found) << "a missing string preference is written empty";
  // The profile has no value for these two ports. They are 0 only if no earlier initialization in
  // this process has read them; after the "full" profile they would be 3129 and 1080.
  EXPECT_EQ(0u, number(L"network.proxy.ssl_port"));
  EXPECT_EQ(0u, number(L"network.proxy.socks_port"));
  EXPECT_EQ("localhost, 127.0.0.1", text(L"network.proxy.no_proxies_on"));
  EXPECT_EQ("", text(L"network.proxy.autoconfig_url", &found));
  EXPECT_TRUE(found);

  DWORD type = 0, bytes = 0;
  // With no data buffer the call reports just the type and the size the value needs.
  RegGetValueW(HKEY_CURRENT_USER, kProxyKeyPath, L"network.proxy.http", RRF_RT_ANY, &type, nullptr,
               &bytes);
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  // "proxy.pellix.example" has 20 characters; with the terminating zero that is 21 wide
  // characters, or 42 bytes.
  EXPECT_EQ(2u * (20 + 1), bytes) << "terminating zero included";
}

TEST_F(ProxyBridge, FullProfileThenAnotherOverwritesEveryValue) {
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("full"));
  expectFullProfile();

  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("http-only"));
  EXPECT_EQ("", text(L"network.proxy.socks"));
  EXPECT_EQ("", text(L"network.proxy.autoconfig_url"));
  // An integer the browser has no value for keeps what this process read before.
  EXPECT_EQ(1080u, number(L"network.proxy.socks_port"));
}

TEST_F(ProxyBridge, HostNamesAreTakenInTheAnsiCodePage) {
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("non-ansi"));
  // The bytes C3 B4 are one character in UTF-8 but two in a single-byte code page.
  const char bytes[] = "h\xC3\xB4st.example";
  wchar_t expected[64] = {};
  // The expected text is made with the thread's own ANSI code page, so the test is not tied to one
  // locale. It does need a code page other than UTF-8, or the last check could not hold.
  MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, expected, 64);
  wchar_t stored[64] = {};
  DWORD size = sizeof stored;
  RegGetValueW(HKEY_CURRENT_USER, kProxyKeyPath, L"network.proxy.http", RRF_RT_REG_SZ, nullptr,
               stored, &size);
  EXPECT_STREQ(expected, stored);
  EXPECT_STRNE(L"h\u00f4st.example", stored) << "not decoded as UTF-8";
}

// Missing preferences or a missing service manager do not fail the start: NP_Initialize still
// succeeds and the bridge leaves the key alone instead of writing empty values.
TEST_F(ProxyBridge, WithoutPreferencesOrServiceManagerTheKeyKeepsItsValues) {
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("full"));
  for (const char* profile : {"no-prefs", "no-manager"}) {
    EXPECT_EQ(NPERR_NO_ERROR, initializeWith(profile)) << profile;
    EXPECT_EQ("web.proxy.example", text(L"network.proxy.http")) << profile;
    EXPECT_EQ(3128u, number(L"network.proxy.http_port")) << profile;
  }
  // Above, old values could be seen to survive. With the key gone, this run shows that it is not
  // even created.
  clearProxyKey();
  EXPECT_EQ(NPERR_NO_ERROR, initializeWith("no-prefs"));
  win::ScopedKey key;
  EXPECT_FALSE(key.open(HKEY_CURRENT_USER, "Software\\Pellix\\Pellix Client\\V7\\Proxy"))
      << "nothing written";
}

// Every interface id the bridge may be answered with, each through its own layout: all nine
// values arrive and every string goes back through the memory service.
TEST_F(ProxyBridge, FullProfileThroughEveryPublishedLayout) {
  for (const char* profile : {"full@55d25e49+6aef11c4", "full@55d25e49+59e7e77a",
                              "full@e162bfa0+59e7e77a", "full@56c35506+59e7e77a"}) {
    SCOPED_TRACE(profile);
    // Without this, values written in the previous round would satisfy the checks even if the
    // current layout delivered nothing.
    clearProxyKey();
    ASSERT_EQ(NPERR_NO_ERROR, initializeWith(profile));
    expectFullProfile();
  }
}

TEST_F(ProxyBridge, ExistingValuesAreOverwrittenAndOthersKept) {
  {
    win::ScopedKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kProxyKeyPath, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
    // sizeof counts the terminating zero that REG_SZ data should include: 12 wide characters, 24
    // bytes.
    const wchar_t old[] = L"old.example";
    for (const wchar_t* name : {L"network.proxy.http", L"network.proxy.socks", L"kept.by.others"}) {
      RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(old), sizeof old);
    }
    DWORD port = 9999;
    RegSetValueExW(key.get(), L"network.proxy.http_port", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&port), sizeof port);
  }
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("http-only"));
  EXPECT_EQ("proxy.pellix.example", text(L"network.proxy.http"));
  EXPECT_EQ(8080u, number(L"network.proxy.http_port"));
  EXPECT_EQ("", text(L"network.proxy.socks")) << "a missing string is written empty";
  EXPECT_EQ("old.example", text(L"kept.by.others")) << "values are never deleted";
}

// "full" leaves type 2 and the ports 3128, 3129 and 1080. "ports-only" then supplies the HTTP port
// alone, so 3128 becomes 81 and the other integers stay, while strings are taken afresh each time
// and turn empty.
TEST_F(ProxyBridge, IntegersCarryOverWhenTheBrowserHasNoValue) {
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("full"));
  ASSERT_EQ(NPERR_NO_ERROR, initializeWith("ports-only"));
  EXPECT_EQ(81u, number(L"network.proxy.http_port"));
  EXPECT_EQ(2u, number(L"network.proxy.type")) << "kept from the first initialization";
  EXPECT_EQ(3129u, number(L"network.proxy.ssl_port"));
  EXPECT_EQ(1080u, number(L"network.proxy.socks_port"));
  EXPECT_EQ("", text(L"network.proxy.http")) << "strings do not carry over";
  EXPECT_EQ("", text(L"network.proxy.autoconfig_url"));
}

}  // namespace
