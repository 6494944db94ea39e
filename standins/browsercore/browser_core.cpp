// Stand-in of the browser's core library: NS_GetServiceManager with a preferences service that
// holds a chosen proxy profile, and a memory service.
//
// The objects' method tables are built here from the published slot numbers of each interface
// id, independently of the plug-in's own declarations, so a plug-in that calls a method through
// the wrong slot is caught: every slot the bridge has no business calling records the call.
// Counts its live objects and the strings it handed out, so tests can see that the plug-in
// releases and frees everything.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace {

typedef uint32_t nsresult;
constexpr nsresult kOk = 0;
constexpr nsresult kFailure = 0x80004005u;
constexpr nsresult kNoInterface = 0x80004002u;
constexpr nsresult kNotAvailable = 0x80040111u;

constexpr char kPrefContract[] = "@mozilla.org/preferences-service;1";
constexpr char kMemoryContract[] = "@mozilla.org/xpcom/memory-service;1";
constexpr GUID kSupportsId = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

// nsIPrefBranch ids and where their methods sit.
struct PrefLayout {
  const char* name;
  GUID id;
  int slots;  // table length: nsISupports' three and the interface's own
  int getBool, setBool, getFloat, getChar, setChar, getInt, setInt;
};
const PrefLayout kPrefLayouts[] = {
    // {55d25e49-793f-4727-a69f-de8b15f4b985}: getRoot 3, getPrefType 4, getBoolPref 5,
    // setBoolPref 6, getFloatPref 7, getCharPref 8, setCharPref 9, getIntPref 10, setIntPref 11,
    // then getComplexValue ... removeObserver (12 to 23).
    {"55d25e49",
     {0x55d25e49, 0x793f, 0x4727, {0xa6, 0x9f, 0xde, 0x8b, 0x15, 0xf4, 0xb9, 0x85}},
     24,
     5,
     6,
     7,
     8,
     9,
     10,
     11},
    // {e162bfa0-01bd-4e9f-9843-8fb2efcd6d1f}: no getFloatPref; getComplexValue ... resetBranch
    // are 11 to 20.
    {"e162bfa0",
     {0xe162bfa0, 0x01bd, 0x4e9f, {0x98, 0x43, 0x8f, 0xb2, 0xef, 0xcd, 0x6d, 0x1f}},
     21,
     5,
     6,
     -1,
     7,
     8,
     9,
     10},
    // {56c35506-f14b-11d3-99d3-ddbfac2ccf65} (frozen): as above.
    {"56c35506",
     {0x56c35506, 0xf14b, 0x11d3, {0x99, 0xd3, 0xdd, 0xbf, 0xac, 0x2c, 0xcf, 0x65}},
     21,
     5,
     6,
     -1,
     7,
     8,
     9,
     10},
};
constexpr int kMaxSlots = 24;

// nsIMemory ids: alloc 3, realloc 4, free 5, heapMinimize 6, isLowMemory 7 (and, in the newer
// one, isLowMemoryPlatform 8).
const struct {
  const char* name;
  GUID id;
} kMemoryIds[] = {
    {"6aef11c4", {0x6aef11c4, 0x8615, 0x44a6, {0x97, 0x11, 0x98, 0xf4, 0x38, 0x05, 0x69, 0x3d}}},
    {"59e7e77a", {0x59e7e77a, 0x38e4, 0x11d4, {0x8c, 0xf5, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}}},
};

volatile LONG sLiveObjects = 0;
volatile LONG sOutstandingStrings = 0;
volatile LONG sStrayCalls = 0;  // calls through slots the bridge must not use
volatile LONG sLastStraySlot = -1;

struct Profile {
  bool managerFails = false;
  bool prefsMissing = false;
  std::string prefId = "55d25e49";    // the one id the preferences service answers
  std::string memoryId = "6aef11c4";  // the one id the memory service answers
  std::map<std::string, int32_t> ints;
  std::map<std::string, std::string> strings;
};
Profile sProfile;

// An object is its table pointer followed by its data, as the platform's compilers lay it out.
struct Object {
  void* const* table;
  volatile LONG refs;
};

nsresult __stdcall queryInterface(Object* self, const GUID* id, void** result) {
  if (*id == kSupportsId) {
    InterlockedIncrement(&self->refs);
    *result = self;
    return kOk;
  }
  *result = nullptr;
  return kNoInterface;
}
uint32_t __stdcall addRef(Object* self) {
  return static_cast<uint32_t>(InterlockedIncrement(&self->refs));
}
uint32_t __stdcall release(Object* self) {
  const LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) {
    delete self;
    InterlockedDecrement(&sLiveObjects);
  }
  return static_cast<uint32_t>(left);
}

Object* newObject(void* const* table) {
  InterlockedIncrement(&sLiveObjects);
  return new Object{table, 1};
}

// One recorder per slot, so the slot of a stray call is known.
template <int Slot>
nsresult __stdcall stray(Object*, void*, void*) {
  InterlockedIncrement(&sStrayCalls);
  InterlockedExchange(&sLastStraySlot, Slot);
  return kFailure;
}
template <int... Slots>
constexpr auto strayTable(std::integer_sequence<int, Slots...>) {
  return std::array<void*, sizeof...(Slots)>{reinterpret_cast<void*>(&stray<Slots>)...};
}

// ---- Preferences ----

nsresult __stdcall getCharPref(Object*, const char* name, char** value) {
  auto it = sProfile.strings.find(name);
  if (it == sProfile.strings.end()) return kNotAvailable;
  char* copy = static_cast<char*>(std::malloc(it->second.size() + 1));
  std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
  InterlockedIncrement(&sOutstandingStrings);
  *value = copy;
  return kOk;
}

nsresult __stdcall getIntPref(Object*, const char* name, int32_t* value) {
  auto it = sProfile.ints.find(name);
  if (it == sProfile.ints.end()) return kNotAvailable;
  *value = it->second;
  return kOk;
}

struct PrefTables {
  void* tables[std::size(kPrefLayouts)][kMaxSlots];
  PrefTables() {
    const auto strays = strayTable(std::make_integer_sequence<int, kMaxSlots>());
    for (size_t i = 0; i < std::size(kPrefLayouts); ++i) {
      void** t = tables[i];
      for (int slot = 0; slot < kMaxSlots; ++slot) t[slot] = strays[static_cast<size_t>(slot)];
      t[0] = reinterpret_cast<void*>(&queryInterface);
      t[1] = reinterpret_cast<void*>(&addRef);
      t[2] = reinterpret_cast<void*>(&release);
      t[kPrefLayouts[i].getChar] = reinterpret_cast<void*>(&getCharPref);
      t[kPrefLayouts[i].getInt] = reinterpret_cast<void*>(&getIntPref);
    }
  }
};
const PrefTables sPrefTables;

// ---- Memory ----

void* __stdcall memAlloc(Object*, size_t size) {
  return std::malloc(size);
}
void* __stdcall memRealloc(Object*, void* block, size_t size) {
  return std::realloc(block, size);
}
void __stdcall memFree(Object*, void* block) {
  if (block != nullptr) InterlockedDecrement(&sOutstandingStrings);
  std::free(block);
}
void* const kMemoryTable[] = {
    reinterpret_cast<void*>(&queryInterface), reinterpret_cast<void*>(&addRef),
    reinterpret_cast<void*>(&release),        reinterpret_cast<void*>(&memAlloc),
    reinterpret_cast<void*>(&memRealloc),     reinterpret_cast<void*>(&memFree),
    reinterpret_cast<void*>(&stray<6>),       reinterpret_cast<void*>(&stray<7>),
    reinterpret_cast<void*>(&stray<8>),
};

// ---- Service manager: getService 3, getServiceByContractID 4, isServiceInstantiated 5,
// isServiceInstantiatedByContractID 6 ----

nsresult __stdcall getServiceByContractID(Object*, const char* contract, const GUID* id,
                                          void** result) {
  *result = nullptr;
  if (std::strcmp(contract, kMemoryContract) == 0) {
    for (const auto& m : kMemoryIds) {
      if (*id == m.id && sProfile.memoryId == m.name) {
        *result = newObject(kMemoryTable);
        return kOk;
      }
    }
    return kNoInterface;
  }
  if (std::strcmp(contract, kPrefContract) == 0 && !sProfile.prefsMissing) {
    for (size_t i = 0; i < std::size(kPrefLayouts); ++i) {
      if (*id == kPrefLayouts[i].id && sProfile.prefId == kPrefLayouts[i].name) {
        *result = newObject(sPrefTables.tables[i]);
        return kOk;
      }
    }
    return kNoInterface;
  }
  return kFailure;
}
void* const kManagerTable[] = {
    reinterpret_cast<void*>(&queryInterface),
    reinterpret_cast<void*>(&addRef),
    reinterpret_cast<void*>(&release),
    reinterpret_cast<void*>(&stray<3>),
    reinterpret_cast<void*>(&getServiceByContractID),
    reinterpret_cast<void*>(&stray<5>),
    reinterpret_cast<void*>(&stray<6>),
};

}  // namespace

extern "C" {

#ifndef PELLIX_CORE_WITHOUT_SERVICE_MANAGER
__declspec(dllexport) nsresult NS_GetServiceManager(void** result) {
  if (result == nullptr) return kFailure;
  *result = nullptr;
  if (sProfile.managerFails) return kFailure;
  *result = newObject(kManagerTable);
  return kOk;
}
#endif

// Chooses the preferences the next initializations read: "http-only", "full", "non-ansi",
// "ports-only" (integers only), "no-prefs" (no preferences service), "no-manager" (the service
// manager fails), "empty". A suffix "@ID" makes the preferences service answer only that id of
// the branch ("@55d25e49", the default, "@e162bfa0" or "@56c35506"), and a further "+ID" makes
// the memory service answer only that one ("+6aef11c4", the default, or "+59e7e77a").
__declspec(dllexport) void StandinSetProxyProfile(const char* name) {
  sProfile = Profile{};
  sStrayCalls = 0;
  sLastStraySlot = -1;
  std::string profile = name != nullptr ? name : "";
  const size_t plus = profile.find('+');
  if (plus != std::string::npos) {
    sProfile.memoryId = profile.substr(plus + 1);
    profile.resize(plus);
  }
  const size_t at = profile.find('@');
  if (at != std::string::npos) {
    sProfile.prefId = profile.substr(at + 1);
    profile.resize(at);
  }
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
  if (profile == "ports-only") {
    sProfile.ints = {{"network.proxy.http_port", 81}};
  }
}

__declspec(dllexport) long StandinCoreLiveObjects() {
  return sLiveObjects;
}
__declspec(dllexport) long StandinCoreOutstandingStrings() {
  return sOutstandingStrings;
}
// Calls through slots the bridge must not use since the profile was chosen; the last one's slot.
__declspec(dllexport) long StandinCoreStrayCalls(long* lastSlot) {
  if (lastSlot) *lastSlot = sLastStraySlot;
  return sStrayCalls;
}

}  // extern "C"
