/*
 * Copies nine proxy preferences from the browser's XPCOM services to the registry. runProxyBridge
 * obtains the service manager, the memory service and the preferences service, reads into
 * gBrowser.proxy, passes that snapshot to writeProxySettings and then frees the strings. Without a
 * service manager or preferences service it returns before touching the registry, while a missing
 * memory service only means the strings are not freed.
 */
#include "proxy_bridge.h"

#include <string>

#include "win/handles.h"

namespace {

constexpr REGSAM kProxyKeyAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Releases a browser object at scope end.
template <typename T>
struct XpcomRef {
  T* p = nullptr;
  XpcomRef() = default;
  XpcomRef(const XpcomRef&) = delete;
  XpcomRef& operator=(const XpcomRef&) = delete;
  ~XpcomRef() {
    if (p != nullptr) p->Release();
  }
  // Overwrites p without releasing it, so p must be null when this is used.
  void** out() { return reinterpret_cast<void**>(&p); }
};

// A template because the two preference interfaces are unrelated types whose methods must be
// called through their own layouts. The string is stored without copying; when the call fails,
// field keeps its earlier value.
template <typename Branch>
void readString(Branch* prefs, const char* name, char*& field) {
  char* value = nullptr;
  if (prefs->GetCharPref(name, &value) == NS_OK) field = value;
}

template <typename Branch>
void readInt(Branch* prefs, const char* name, int32_t& field) {
  int32_t value = 0;
  if (prefs->GetIntPref(name, &value) == NS_OK) field = value;
}

// The nine preferences, in their order, through the layout the browser answered with.
template <typename Branch>
void readPreferences(Branch* prefs, QvProxySettings& s) {
  readInt(prefs, "network.proxy.type", s.type);
  readString(prefs, "network.proxy.http", s.httpHost);
  readInt(prefs, "network.proxy.http_port", s.httpPort);
  readString(prefs, "network.proxy.ssl", s.sslHost);
  readInt(prefs, "network.proxy.ssl_port", s.sslPort);
  readString(prefs, "network.proxy.socks", s.socksHost);
  readInt(prefs, "network.proxy.socks_port", s.socksPort);
  readString(prefs, "network.proxy.no_proxies_on", s.noProxiesOn);
  readString(prefs, "network.proxy.autoconfig_url", s.autoconfigUrl);
}

void writeDword(HKEY key, const char* name, int32_t value) {
  // The bits are kept as they are, so -1 is stored as 0xFFFFFFFF.
  DWORD data = static_cast<DWORD>(value);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

// The browser's byte string, taken in the thread's ANSI code page (not UTF-8).
void writeString(HKEY key, const char* name, const char* value) {
  std::wstring text;
  if (value != nullptr && *value != '\0') {
    // The length -1 makes the count include the terminator: "proxy" gives 6 units, and the resize
    // after the conversion trims text to 5. A failed conversion leaves text empty.
    int units = MultiByteToWideChar(CP_THREAD_ACP, 0, value, -1, nullptr, 0);
    if (units > 0) {
      text.resize(static_cast<size_t>(units));
      units = MultiByteToWideChar(CP_THREAD_ACP, 0, value, -1, text.data(), units);
      text.resize(units > 0 ? static_cast<size_t>(units - 1) : 0);
    }
  }
  std::wstring wideName(name, name + strlen(name));  // preference names are ASCII
  // The size is in bytes and includes the terminator: 5 characters give 12. A null value is
  // written as an empty string, replacing an older entry.
  RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void freeString(nsIMemory* memory, char*& field) {
  if (field != nullptr && memory != nullptr) memory->Free(field);
  // Cleared even when nothing could be freed, so the global snapshot keeps no pointer to a browser
  // string.
  field = nullptr;
}

}  // namespace

void writeProxySettings(const QvProxySettings& s) noexcept {
  win::ScopedKey key;
  LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, kProxyKeyPath, 0, kProxyKeyAccess, key.put());
  // Only a missing key leads to creation; another error, such as denied access, ends the write
  // silently.
  if (status == ERROR_FILE_NOT_FOUND) {
    status = RegCreateKeyExW(HKEY_CURRENT_USER, kProxyKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             kProxyKeyAccess, nullptr, key.put(), nullptr);
  }
  if (status != ERROR_SUCCESS) return;
  writeDword(key.get(), "network.proxy.type", s.type);
  writeString(key.get(), "network.proxy.http", s.httpHost);
  writeDword(key.get(), "network.proxy.http_port", s.httpPort);
  writeString(key.get(), "network.proxy.ssl", s.sslHost);
  writeDword(key.get(), "network.proxy.ssl_port", s.sslPort);
  writeString(key.get(), "network.proxy.socks", s.socksHost);
  writeDword(key.get(), "network.proxy.socks_port", s.socksPort);
  writeString(key.get(), "network.proxy.no_proxies_on", s.noProxiesOn);
  writeString(key.get(), "network.proxy.autoconfig_url", s.autoconfigUrl);
}

void runProxyBridge(NS_GetServiceManagerFunc getServiceManager) noexcept {
  if (getServiceManager == nullptr) return;
  XpcomRef<nsIServiceManager> manager;
  if (getServiceManager(&manager.p) != NS_OK || manager.p == nullptr) return;

  // Without a memory service the strings are left to the browser rather than freed wrongly.
  XpcomRef<nsIMemory> memory;
  for (const nsIID* id : {&kMemoryIID, &kMemoryFrozenIID}) {
    if (manager.p->GetServiceByContractID(kMemoryServiceContractId, *id, memory.out()) == NS_OK &&
        memory.p != nullptr) {
      break;
    }
    // A failed answer is not taken as an owned reference, so clearing p keeps XpcomRef from
    // releasing it.
    memory.p = nullptr;
  }
  // The preferences service under the newest id it answers; each id has its own layout.
  XpcomRef<nsISupports> prefs;
  const nsIID* const ids[] = {&kPrefBranchIID, &kPrefBranchObserversIID, &kPrefBranchFrozenIID};
  const nsIID* answered = nullptr;
  for (const nsIID* id : ids) {
    if (manager.p->GetServiceByContractID(kPrefServiceContractId, *id, prefs.out()) == NS_OK &&
        prefs.p != nullptr) {
      answered = id;
      break;
    }
    prefs.p = nullptr;
  }
  // The manager is not needed past this point; clearing p prevents a second release by the
  // destructor.
  manager.p->Release();
  manager.p = nullptr;
  if (answered == nullptr) return;

  QvProxySettings& s = gBrowser.proxy;
  // A string preference that cannot be read now stays null and is not confused with a pointer from
  // an earlier run.
  s.httpHost = s.sslHost = s.socksHost = s.noProxiesOn = s.autoconfigUrl = nullptr;
  // answered holds one of the addresses in ids, so comparing pointers is enough. The other two ids
  // share the nsIPrefBranchFrozen layout.
  if (answered == &kPrefBranchIID) {
    readPreferences(reinterpret_cast<nsIPrefBranch*>(prefs.p), s);
  } else {
    readPreferences(reinterpret_cast<nsIPrefBranchFrozen*>(prefs.p), s);
  }

  writeProxySettings(s);

  freeString(memory.p, s.httpHost);
  freeString(memory.p, s.sslHost);
  freeString(memory.p, s.socksHost);
  freeString(memory.p, s.noProxiesOn);
  freeString(memory.p, s.autoconfigUrl);
}
