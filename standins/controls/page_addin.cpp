// Stand-in of the service's page control: members of every value kind the plug-in converts,
// a child object, counters of its OLE activation, and the five events of _IPXPageAddinEvents.
#include <olectl.h>

#include <cstdio>
#include <map>
#include <string>

#include "com/com_object.h"
#include "controls.h"
#include "ole_control.h"
#include "pxaddin.h"

namespace standin {
namespace {

// The length is passed on, so embedded nulls survive, and empty text gives an empty BSTR instead
// of a null one. The caller owns the result, which is null when memory runs out.
BSTR bstr(const std::wstring& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A VT_ARRAY|VT_VARIANT of count strings "item<i>" with the given lower bound.
HRESULT makeStringArray(LONG lower, LONG count, VARIANT* out) {
  // Zero is allowed and gives an array without elements.
  if (count < 0 || count > 100000) return E_INVALIDARG;
  SAFEARRAYBOUND bound = {static_cast<ULONG>(count), lower};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    VARIANT item;
    V_VT(&item) = VT_BSTR;
    V_BSTR(&item) = bstr(L"item" + std::to_wstring(i));
    // The text counts from 0 whatever the lower bound: lower 1 and count 2 put item0 at index 1
    // and item1 at index 2.
    LONG index = lower + i;
    SafeArrayPutElement(array, &index, &item);
    // SafeArrayPutElement has stored its own copy, so this string would leak without the clear.
    VariantClear(&item);
  }
  V_VT(out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(out) = array;
  return S_OK;
}

// Several bases derive from IUnknown on their own. com::Object asks findInterface for the pointer
// to the right base, and the events go out through the sinks that Advise collects.
class PageAddin : public com::DispatchImpl<IPXPageAddin, kPXAddinLibrary>,
                  public IConnectionPointContainer,
                  public IConnectionPoint,
                  public OleControl {
 public:
  PageAddin() = default;
  ~PageAddin() override = default;

  // Besides IUnknown, for com::Object.
  void* findInterface(REFIID iid) noexcept {
    // Each cast picks the base whose method table belongs to the interface; returning plain this
    // would hand out the wrong table for the later bases. IConnectionPoint is not answered here:
    // clients get it from FindConnectionPoint.
    if (iid == IID_IDispatch || iid == IID_IPXPageAddin) return static_cast<IPXPageAddin*>(this);
    if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
    if (iid == IID_IOleObject) return static_cast<IOleObject*>(this);
    // IOleInPlaceObject derives from IOleWindow, so one pointer serves both.
    if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      return static_cast<IOleInPlaceObject*>(this);
    return nullptr;
  }
  // AddRef is inherited through several bases, and the cast settles which one is meant.
  void addRef() { static_cast<IPXPageAddin*>(this)->AddRef(); }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) noexcept override {
    // Echo and Describe see the caller's VARIANT itself, not the type library's copy of it,
    // so that a null string stays distinguishable from an empty one.
    if ((id == 10 || id == 11) && (flags & DISPATCH_METHOD) && params != nullptr &&
        params->cArgs == 1 && params->cNamedArgs == 0) {
      if (result == nullptr) return S_OK;
      VariantInit(result);
      if (id == 11) {
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = bstr(describe(params->rgvarg[0]));
        return S_OK;
      }
      // A null BSTR is handed back as null directly, without a VariantCopy that could turn it into
      // an empty string.
      if (V_VT(&params->rgvarg[0]) == VT_BSTR && V_BSTR(&params->rgvarg[0]) == nullptr) {
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = nullptr;
        return S_OK;
      }
      return VariantCopy(result, &params->rgvarg[0]);
    }
    return DispatchImpl::Invoke(id, iid, lcid, flags, params, result, exception, argError);
  }

  // IPXPageAddin
  HRESULT STDMETHODCALLTYPE Run(BSTR* result) override {
    *result = bstr(L"run:" + caption_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Caption(BSTR* value) override {
    *value = bstr(caption_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Caption(BSTR value) override {
    // A null BSTR is a valid empty string, so it clears the caption. SysStringLen keeps text after
    // an embedded null.
    caption_.assign(value != nullptr ? value : L"", value != nullptr ? SysStringLen(value) : 0);
    redraw();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Number(LONG* value) override {
    *value = number_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Number(LONG value) override {
    number_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Child(IDispatch** value) override {
    *value = child_.get();
    // The caller gets a reference of its own and has to release it; without a child the answer is
    // null and still S_OK.
    if (*value != nullptr) (*value)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putref_Child(IDispatch* value) override {
    child_ = win::ComPtr<IDispatch>::share(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ActivateCount(LONG* value) override {
    *value = activateCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RectsCount(LONG* value) override {
    *value = rectsCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowWidth(LONG* value) override {
    *value = windowWidth();
    return S_OK;
  }
  // Shares its field with Number, so a value written here can be checked by reading that property.
  HRESULT STDMETHODCALLTYPE put_WriteOnly(LONG value) override {
    number_ = value;
    return S_OK;
  }
  // Reached by direct interface calls and by those dispatch calls that the shortcut in Invoke does
  // not take.
  HRESULT STDMETHODCALLTYPE Echo(VARIANT value, VARIANT* result) override {
    return VariantCopy(result, &value);
  }
  HRESULT STDMETHODCALLTYPE Describe(VARIANT value, BSTR* result) override {
    *result = bstr(describe(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Concat(BSTR first, BSTR second, BSTR* result) override {
    // Null counts as empty, so null and "b" give "|b". Unlike the caption, the text is read up to
    // its first null character.
    std::wstring text = first != nullptr ? first : L"";
    text += L"|";
    text += second != nullptr ? second : L"";
    *result = bstr(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStrings(LONG lowerBound, LONG count, VARIANT* result) override {
    return makeStringArray(lowerBound, count, result);
  }
  HRESULT STDMETHODCALLTYPE GetShort(VARIANT* result) override {
    V_VT(result) = VT_I2;
    V_I2(result) = -5;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFloat(VARIANT* result) override {
    V_VT(result) = VT_R4;
    V_R4(result) = 1.5f;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDate(VARIANT* result) override {
    V_VT(result) = VT_DATE;
    // A VT_DATE counts days, with the time of day as the fraction, so .5 is noon.
    V_DATE(result) = 45000.5;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrency(VARIANT* result) override {
    V_VT(result) = VT_CY;
    // VT_CY holds the amount times 10000, so this is 12345.
    V_CY(result).int64 = 123450000;
    return S_OK;
  }
  // ["level<depth>", ["level<depth-1>", [...]]]
  HRESULT STDMETHODCALLTYPE GetNested(LONG depth, VARIANT* result) override {
    if (depth < 0 || depth > 1000) return E_INVALIDARG;
    SAFEARRAYBOUND bound = {2, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    if (array == nullptr) return E_OUTOFMEMORY;
    VARIANT item;
    V_VT(&item) = VT_BSTR;
    V_BSTR(&item) = bstr(L"level" + std::to_wstring(depth));
    LONG index = 0;
    SafeArrayPutElement(array, &index, &item);
    VariantClear(&item);
    VariantInit(&item);
    if (depth > 0) GetNested(depth - 1, &item);
    index = 1;
    // Stores a full copy of the inner array, so the local one is cleared right after.
    SafeArrayPutElement(array, &index, &item);
    VariantClear(&item);
    V_VT(result) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(result) = array;
    return S_OK;
  }
  // Two dimensions of two elements, left as VT_EMPTY by SafeArrayCreate, to give the caller an
  // array that is not a plain list.
  HRESULT STDMETHODCALLTYPE GetMatrix(VARIANT* result) override {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (array == nullptr) return E_OUTOFMEMORY;
    V_VT(result) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(result) = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMixed(VARIANT* result) override {
    SAFEARRAYBOUND bound = {3, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    if (array == nullptr) return E_OUTOFMEMORY;
    VARIANT items[3];
    V_VT(&items[0]) = VT_BSTR;
    V_BSTR(&items[0]) = bstr(L"a");
    V_VT(&items[1]) = VT_I4;
    V_I4(&items[1]) = 5;
    V_VT(&items[2]) = VT_DISPATCH;
    V_DISPATCH(&items[2]) = static_cast<IPXPageAddin*>(this);
    // VariantClear in the loop below releases this reference, while the array keeps the one
    // SafeArrayPutElement takes. Without this line the control would lose a reference it still
    // needs.
    addRef();
    for (LONG i = 0; i < 3; ++i) {
      SafeArrayPutElement(array, &i, &items[i]);
      VariantClear(&items[i]);
    }
    V_VT(result) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(result) = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLongString(LONG length, BSTR* result) override {
    // The upper limit is 64 * 1024 * 1024 = 67108864 characters, twice that in bytes as wide text.
    if (length < 1 || length > (64 << 20)) return E_INVALIDARG;
    std::wstring text(static_cast<size_t>(length), L'x');
    // One character outside ASCII makes the UTF-8 form longer than the character count: length 3
    // gives "éxx", which takes 4 bytes.
    text[0] = L'\u00e9';
    *result = bstr(text);
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE Fire(LONG dispid, VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE Fail() override { return E_FAIL; }

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (iid != DIID__IPXPageAddinEvents) return CONNECT_E_NOCONNECTION;
    *point = static_cast<IConnectionPoint*>(this);
    // The point is the control itself, so the returned pointer holds a reference to the whole
    // control.
    addRef();
    return S_OK;
  }
  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    *iid = DIID__IPXPageAddinEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** c) override {
    *c = static_cast<IConnectionPointContainer*>(this);
    addRef();
    return S_OK;
  }
  // The sink must answer IDispatch, since Fire calls it by dispid. Cookies start at 1, and the map
  // keeps a reference to the sink until Unadvise removes it.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    win::ComPtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(IID_IDispatch, dispatch.putVoid())))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = ++lastCookie_;
    sinks_[*cookie] = dispatch;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    // A cookie that is unknown or already removed gives CONNECT_E_NOCONNECTION.
    return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  // IOleObject::Advise and IConnectionPoint::Advise share a name.
  using OleControl::Advise;
  using OleControl::Unadvise;

  // Fills the whole client area first, because the window procedure suppresses the normal erasing.
  void paint(HDC dc, const RECT& client) override {
    win::ScopedBrush brush(CreateSolidBrush(RGB(0x20, 0x50, 0xa0)));
    FillRect(dc, &client, brush.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xff, 0xff, 0xff));
    RECT text = client;
    std::wstring line = L"Pellix page control: " + caption_;
    DrawTextW(dc, line.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

 private:
  // Writes type and value so that a caller can tell what a conversion produced: the string "ab"
  // gives bstr:2:ab, VARIANT_TRUE gives bool:-1, and a type without its own case gives its number,
  // so VT_I2 becomes vt:2.
  std::wstring describe(const VARIANT& v) const {
    switch (V_VT(&v)) {
      case VT_EMPTY:
        return L"empty";
      case VT_NULL:
        return L"null";
      case VT_BSTR:
        if (V_BSTR(&v) == nullptr) return L"bstr:null";
        return L"bstr:" + std::to_wstring(SysStringLen(V_BSTR(&v))) + L":" +
               std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
      case VT_I4:
        return L"i4:" + std::to_wstring(V_I4(&v));
      case VT_R8: {
        wchar_t text[64];
        swprintf(text, 64, L"r8:%g", V_R8(&v));
        return text;
      }
      case VT_BOOL:
        return L"bool:" + std::to_wstring(V_BOOL(&v));
      case VT_DISPATCH: {
        IDispatch* d = V_DISPATCH(&v);
        if (d == nullptr) return L"dispatch:null";
        // Compares interface pointers, with self tested first: a control set as its own child is
        // reported as self.
        if (d == static_cast<const IPXPageAddin*>(this)) return L"dispatch:self";
        if (d == child_.get()) return L"dispatch:child";
        return L"dispatch:other";
      }
      default:
        return L"vt:" + std::to_wstring(V_VT(&v));
    }
  }

  std::wstring caption_ = L"ready";
  LONG number_ = 0;
  win::ComPtr<IDispatch> child_;
  std::map<DWORD, win::ComPtr<IDispatch>> sinks_;
  DWORD lastCookie_ = 0;
};

// Fires one event at every connected sink, with arguments as the event interface declares them;
// answers what the (last) sink returned, by reference or as its result.
HRESULT PageAddin::Fire(LONG dispid, VARIANT* result) {
  // Shared by all sinks of one event: what one writes is what the next one finds, and the last
  // value is the answer.
  VARIANT byRef;
  VariantInit(&byRef);
  VARIANT args[3];
  UINT count = 0;
  auto text = [](VARIANT& v, const wchar_t* s) {
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
  };
  auto number = [](VARIANT& v, LONG n) {
    V_VT(&v) = VT_I4;
    V_I4(&v) = n;
  };
  auto reference = [&byRef](VARIANT& v) {
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = &byRef;
  };
  switch (dispid) {  // rgvarg holds the last argument first
    case 1:
      text(args[1], L"http://pellix.example/page");
      reference(args[0]);
      // If no sink replaces it, the caller gets "in" back.
      V_VT(&byRef) = VT_BSTR;  // the referenced value reaches the script too
      V_BSTR(&byRef) = SysAllocString(L"in");
      count = 2;
      break;
    case 2:
      text(args[1], L"http://pellix.example/nav");
      number(args[0], 7);
      count = 2;
      break;
    case 3:
      text(args[2], L"dropped");
      number(args[1], 10);
      number(args[0], 20);
      count = 3;
      break;
    case 5:
      text(args[1], L"chat");
      // Here the referenced value starts as VT_EMPTY, so an event that no sink answers gives
      // empty.
      reference(args[0]);
      count = 2;
      break;
    // Other ids still go to the sinks, with a count of 0, so the unset entries of args are neither
    // passed nor cleared.
    default:
      break;
  }
  VARIANT answer;
  VariantInit(&answer);
  auto sinks = sinks_;  // a sink may disconnect while it runs
  for (auto& [cookie, sink] : sinks) {
    DISPPARAMS params = {count ? args : nullptr, nullptr, count, 0};
    // Drops the previous sink's return value, so the last sink's result is the one that counts. A
    // failing Invoke is not reported.
    VariantClear(&answer);
    sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &answer, nullptr,
                 nullptr);
  }
  // Clearing a VT_BYREF argument leaves the value it points to alone, so byRef is still valid
  // below.
  for (UINT i = 0; i < count; ++i) VariantClear(&args[i]);
  // Events 1 and 5 answer through their by-reference argument; the sink's ordinary return value is
  // then dropped. In the other branch answer passes to the caller uncleared, and byRef is still
  // empty.
  if (dispid == 1 || dispid == 5) {
    *result = byRef;  // moved
    VariantClear(&answer);
  } else {
    *result = answer;
  }
  return S_OK;
}

}  // namespace

HRESULT createPageAddin(IUnknown* outer, REFIID iid, void** out) {
  return com::Object<PageAddin>::create(outer, iid, out);
}

}  // namespace standin
