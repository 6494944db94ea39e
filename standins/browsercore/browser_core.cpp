// Stand-in of the browser's core library: NS_GetServiceManager with a preferences service that
// holds a chosen proxy profile, and a memory service. Counts its live objects and the strings it
// handed out, so tests can see that the plug-in releases and frees everything.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "xpcom_types.h"

namespace {

volatile LONG sLiveObjects = 0;
volatile LONG sOutstandingStrings = 0;

struct Profile {
  bool managerFails = false;
  bool prefsMissing = false;
  std::map<std::string, int32_t> ints;
  std::map<std::string, std::string> strings;
};
Profile sProfile;

template <typename Base>
class Counted : public Base {
 public:
  Counted() { InterlockedIncrement(&sLiveObjects); }
  virtual ~Counted() { InterlockedDecrement(&sLiveObjects); }
  nsresult NS_IMETHOD_CALL QueryInterface(const nsIID& iid, void** result) override {
    if (iid == kSupportsIID) {
      AddRef();
      *result = this;
      return NS_OK;
    }
    *result = nullptr;
    return NS_ERROR_NO_INTERFACE;
  }
  uint32_t NS_IMETHOD_CALL AddRef() override { return InterlockedIncrement(&refs_); }
  uint32_t NS_IMETHOD_CALL Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }

 private:
  volatile LONG refs_ = 1;
};

class Memory final : public Counted<nsIMemory> {
 public:
  void* NS_IMETHOD_CALL Alloc(size_t size) override { return std::malloc(size); }
  void* NS_IMETHOD_CALL Realloc(void* block, size_t size) override {
    return std::realloc(block, size);
  }
  void NS_IMETHOD_CALL Free(void* block) override {
    if (block != nullptr) InterlockedDecrement(&sOutstandingStrings);
    std::free(block);
  }
  nsresult NS_IMETHOD_CALL HeapMinimize(bool) override { return NS_OK; }
  nsresult NS_IMETHOD_CALL IsLowMemory(bool* result) override {
    *result = false;
    return NS_OK;
  }
};

class Prefs final : public Counted<nsIPrefBranch> {
 public:
  nsresult NS_IMETHOD_CALL GetRoot(char**) override { return NS_ERROR_FAILURE; }
  nsresult NS_IMETHOD_CALL GetPrefType(const char*, int32_t*) override { return NS_ERROR_FAILURE; }
  nsresult NS_IMETHOD_CALL GetBoolPref(const char*, bool*) override { return NS_ERROR_FAILURE; }
  nsresult NS_IMETHOD_CALL SetBoolPref(const char*, bool) override { return NS_ERROR_FAILURE; }
  nsresult NS_IMETHOD_CALL GetCharPref(const char* name, char** value) override {
    auto it = sProfile.strings.find(name);
    if (it == sProfile.strings.end()) return NS_ERROR_NOT_AVAILABLE;
    char* copy = static_cast<char*>(std::malloc(it->second.size() + 1));
    std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
    InterlockedIncrement(&sOutstandingStrings);
    *value = copy;
    return NS_OK;
  }
  nsresult NS_IMETHOD_CALL SetCharPref(const char*, const char*) override {
    return NS_ERROR_FAILURE;
  }
  nsresult NS_IMETHOD_CALL GetIntPref(const char* name, int32_t* value) override {
    auto it = sProfile.ints.find(name);
    if (it == sProfile.ints.end()) return NS_ERROR_NOT_AVAILABLE;
    *value = it->second;
    return NS_OK;
  }
  nsresult NS_IMETHOD_CALL SetIntPref(const char*, int32_t) override { return NS_ERROR_FAILURE; }
};

class ServiceManager final : public Counted<nsIServiceManager> {
 public:
  nsresult NS_IMETHOD_CALL GetService(const nsCID&, const nsIID&, void**) override {
    return NS_ERROR_FAILURE;
  }
  nsresult NS_IMETHOD_CALL GetServiceByContractID(const char* contract, const nsIID& iid,
                                                  void** result) override {
    *result = nullptr;
    if (std::strcmp(contract, kMemoryServiceContractId) == 0 && iid == kMemoryIID) {
      *result = static_cast<nsIMemory*>(new Memory);
      return NS_OK;
    }
    if (std::strcmp(contract, kPrefServiceContractId) == 0 && iid == kPrefBranchIID &&
        !sProfile.prefsMissing) {
      *result = static_cast<nsIPrefBranch*>(new Prefs);
      return NS_OK;
    }
    return NS_ERROR_FAILURE;
  }
  nsresult NS_IMETHOD_CALL IsServiceInstantiated(const nsCID&, const nsIID&, bool*) override {
    return NS_ERROR_FAILURE;
  }
  nsresult NS_IMETHOD_CALL IsServiceInstantiatedByContractID(const char*, const nsIID&,
                                                             bool*) override {
    return NS_ERROR_FAILURE;
  }
};

}  // namespace

extern "C" {

#ifndef PELLIX_CORE_WITHOUT_SERVICE_MANAGER
__declspec(dllexport) nsresult NS_GetServiceManager(nsIServiceManager** result) {
  if (result == nullptr) return NS_ERROR_FAILURE;
  *result = nullptr;
  if (sProfile.managerFails) return NS_ERROR_FAILURE;
  *result = new ServiceManager;
  return NS_OK;
}
#endif

// Chooses the preferences the next initializations read: "http-only", "full", "non-ansi",
// "no-prefs" (no preferences service), "no-manager" (the service manager fails), "empty".
__declspec(dllexport) void StandinSetProxyProfile(const char* name) {
  sProfile = Profile{};
  const std::string profile = name != nullptr ? name : "";
  if (profile == "no-manager") sProfile.managerFails = true;
  if (profile == "no-prefs") sProfile.prefsMissing = true;
  if (profile == "http-only" || profile == "non-ansi") {
    sProfile.ints = {{"network.proxy.type", 1},
                     {"network.proxy.http_port", 8080},
                     {"network.proxy.ssl_port", 0}};
    sProfile.strings = {{"network.proxy.http", "proxy.pellix.example"},
                        {"network.proxy.ssl", ""},
                        {"network.proxy.no_proxies_on", "localhost, 127.0.0.1"}};
    // UTF-8 bytes of "hôst": taken by the plug-in in the ANSI code page.
    if (profile == "non-ansi") sProfile.strings["network.proxy.http"] = "h\xC3\xB4st.example";
  }
  if (profile == "full") {
    sProfile.ints = {{"network.proxy.type", 2},
                     {"network.proxy.http_port", 3128},
                     {"network.proxy.ssl_port", 3129},
                     {"network.proxy.socks_port", 1080}};
    sProfile.strings = {{"network.proxy.http", "web.proxy.example"},
                        {"network.proxy.ssl", "ssl.proxy.example"},
                        {"network.proxy.socks", "socks.proxy.example"},
                        {"network.proxy.no_proxies_on", "intranet.example"},
                        {"network.proxy.autoconfig_url", "http://wpad.example/proxy.pac"}};
  }
}

__declspec(dllexport) long StandinCoreLiveObjects() {
  return sLiveObjects;
}
__declspec(dllexport) long StandinCoreOutstandingStrings() {
  return sOutstandingStrings;
}

}  // extern "C"
