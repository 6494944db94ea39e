// The few browser component interfaces the proxy bridge calls, each at the published layout of
// the interface id it is asked for (virtual calls, stdcall on 32-bit Windows). Only the leading
// methods up to the last one in use are declared; every later one stays at its place in the
// browser's own table. nsIServiceManager is {8bb35ed9-e332-462d-9155-4a002ab5c958}.
#pragma once

#include <windows.h>

#include <cstdint>

#define NS_IMETHOD_CALL __stdcall

typedef uint32_t nsresult;
typedef GUID nsIID;
typedef GUID nsCID;

inline constexpr nsresult NS_OK = 0;
inline constexpr nsresult NS_ERROR_FAILURE = 0x80004005u;
inline constexpr nsresult NS_ERROR_NO_INTERFACE = 0x80004002u;
inline constexpr nsresult NS_ERROR_NOT_AVAILABLE = 0x80040111u;

class nsISupports {
 public:
  virtual nsresult NS_IMETHOD_CALL QueryInterface(const nsIID& iid, void** result) = 0;
  virtual uint32_t NS_IMETHOD_CALL AddRef() = 0;
  virtual uint32_t NS_IMETHOD_CALL Release() = 0;
};

class nsIServiceManager : public nsISupports {
 public:
  virtual nsresult NS_IMETHOD_CALL GetService(const nsCID& cid, const nsIID& iid,
                                              void** result) = 0;
  virtual nsresult NS_IMETHOD_CALL GetServiceByContractID(const char* contractId, const nsIID& iid,
                                                          void** result) = 0;
  virtual nsresult NS_IMETHOD_CALL IsServiceInstantiated(const nsCID& cid, const nsIID& iid,
                                                         bool* result) = 0;
  virtual nsresult NS_IMETHOD_CALL IsServiceInstantiatedByContractID(const char* contractId,
                                                                     const nsIID& iid,
                                                                     bool* result) = 0;
};

class nsIMemory : public nsISupports {
 public:
  virtual void* NS_IMETHOD_CALL Alloc(size_t size) = 0;
  virtual void* NS_IMETHOD_CALL Realloc(void* block, size_t newSize) = 0;
  virtual void NS_IMETHOD_CALL Free(void* block) = 0;
  virtual nsresult NS_IMETHOD_CALL HeapMinimize(bool immediate) = 0;
  virtual nsresult NS_IMETHOD_CALL IsLowMemory(bool* result) = 0;
};

// The preference branch as published under {55d25e49-793f-4727-a69f-de8b15f4b985}: GetFloatPref
// follows SetBoolPref, so GetCharPref is slot 8 and GetIntPref slot 10.
class nsIPrefBranch : public nsISupports {
 public:
  virtual nsresult NS_IMETHOD_CALL GetRoot(char** root) = 0;
  virtual nsresult NS_IMETHOD_CALL GetPrefType(const char* name, int32_t* type) = 0;
  virtual nsresult NS_IMETHOD_CALL GetBoolPref(const char* name, bool* value) = 0;
  virtual nsresult NS_IMETHOD_CALL SetBoolPref(const char* name, bool value) = 0;
  virtual nsresult NS_IMETHOD_CALL GetFloatPref(const char* name, float* value) = 0;
  virtual nsresult NS_IMETHOD_CALL GetCharPref(const char* name, char** value) = 0;
  virtual nsresult NS_IMETHOD_CALL SetCharPref(const char* name, const char* value) = 0;
  virtual nsresult NS_IMETHOD_CALL GetIntPref(const char* name, int32_t* value) = 0;
  virtual nsresult NS_IMETHOD_CALL SetIntPref(const char* name, int32_t value) = 0;
};

// The preference branch as published under the older ids {56c35506-f14b-11d3-99d3-ddbfac2ccf65}
// (frozen) and {e162bfa0-01bd-4e9f-9843-8fb2efcd6d1f}, which older browsers answer: no
// GetFloatPref, so GetCharPref is slot 7 and GetIntPref slot 9. Booleans are 32-bit there.
class nsIPrefBranchFrozen : public nsISupports {
 public:
  virtual nsresult NS_IMETHOD_CALL GetRoot(char** root) = 0;
  virtual nsresult NS_IMETHOD_CALL GetPrefType(const char* name, int32_t* type) = 0;
  virtual nsresult NS_IMETHOD_CALL GetBoolPref(const char* name, int32_t* value) = 0;
  virtual nsresult NS_IMETHOD_CALL SetBoolPref(const char* name, int32_t value) = 0;
  virtual nsresult NS_IMETHOD_CALL GetCharPref(const char* name, char** value) = 0;
  virtual nsresult NS_IMETHOD_CALL SetCharPref(const char* name, const char* value) = 0;
  virtual nsresult NS_IMETHOD_CALL GetIntPref(const char* name, int32_t* value) = 0;
  virtual nsresult NS_IMETHOD_CALL SetIntPref(const char* name, int32_t value) = 0;
};

// The browser's identifiers for the services the bridge asks for.
inline constexpr char kPrefServiceContractId[] = "@mozilla.org/preferences-service;1";
inline constexpr char kMemoryServiceContractId[] = "@mozilla.org/xpcom/memory-service;1";
// Each id of the preference branch with the declaration of its layout, newest first: the bridge
// asks for them in this order and reads through the one the browser answers.
// {55d25e49-793f-4727-a69f-de8b15f4b985}: nsIPrefBranch.
inline constexpr nsIID kPrefBranchIID = {
    0x55d25e49, 0x793f, 0x4727, {0xa6, 0x9f, 0xde, 0x8b, 0x15, 0xf4, 0xb9, 0x85}};
// {e162bfa0-01bd-4e9f-9843-8fb2efcd6d1f}: nsIPrefBranchFrozen.
inline constexpr nsIID kPrefBranchObserversIID = {
    0xe162bfa0, 0x01bd, 0x4e9f, {0x98, 0x43, 0x8f, 0xb2, 0xef, 0xcd, 0x6d, 0x1f}};
// {56c35506-f14b-11d3-99d3-ddbfac2ccf65}: nsIPrefBranchFrozen.
inline constexpr nsIID kPrefBranchFrozenIID = {
    0x56c35506, 0xf14b, 0x11d3, {0x99, 0xd3, 0xdd, 0xbf, 0xac, 0x2c, 0xcf, 0x65}};
// The memory service's ids, newest first; both have the layout of nsIMemory above (the newer
// one adds a method at the end), so Free is slot 5 under either.
// {6aef11c4-8615-44a6-9711-98f43805693d}, published with the preference branch's newest id.
inline constexpr nsIID kMemoryIID = {
    0x6aef11c4, 0x8615, 0x44a6, {0x97, 0x11, 0x98, 0xf4, 0x38, 0x05, 0x69, 0x3d}};
// {59e7e77a-38e4-11d4-8cf5-0060b0fc14a3} (frozen).
inline constexpr nsIID kMemoryFrozenIID = {
    0x59e7e77a, 0x38e4, 0x11d4, {0x8c, 0xf5, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}};
// {00000000-0000-0000-c000-000000000046}
inline constexpr nsIID kSupportsIID = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The core library's plain C export (cdecl).
typedef nsresult (*NS_GetServiceManagerFunc)(nsIServiceManager** result);
