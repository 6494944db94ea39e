// The stand-in controls' in-process server: class factories, registration under HKCR (class,
// ProgID, type library), the live object count and the control window class.
#include "control_module.h"

#include <string>

#include "com/module_lock.h"
#include "controls.h"
#include "pxaddin.h"
#include "win/handles.h"

namespace standin {
namespace {

// Serves two COM control classes from a DLL. DllMain stores the instance handle in sModule, which
// the registered path and the window class and its windows depend on. DllGetClassObject picks one
// of two static factories by CLSID, and the factory's CreateInstance passes the request on to its
// create function. Registration and unregistration both walk kClasses, then handle the type
// library. LockServer, DllCanUnloadNow and the live object export share the one module lock count.
HMODULE sModule = nullptr;
constexpr wchar_t kWindowClass[] = L"PellixStandinControl";

// The painter is null until createControlWindow stores it after CreateWindowExW returns, so a
// paint arriving during creation draws nothing. BeginPaint and EndPaint still run then, because
// they validate the update region; without them Windows would keep sending WM_PAINT.
LRESULT CALLBACK controlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    auto* painter = reinterpret_cast<Painter*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    RECT client;
    GetClientRect(window, &client);
    if (painter != nullptr) painter->paint(dc, client);
    EndPaint(window, &ps);
    return 0;
  }
  // Claims the background is erased, which avoids flicker but leaves the painter to cover the
  // whole client area.
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

using Creator = HRESULT (*)(IUnknown*, REFIID, void**);

class Factory final : public IClassFactory {
 public:
  explicit Factory(Creator create) : create_(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // No AddRef here: the factories live as long as the module and their counts are fixed.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Static factories: no count of their own.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return create_(outer, iid, out);
  }
  // Moves the count that DllCanUnloadNow reads, so each TRUE needs a matching FALSE before the
  // module can unload.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      com::lockModule();
    else
      com::unlockModule();
    return S_OK;
  }

 private:
  Creator create_;
};

Factory sPageFactory(createPageAddin);
Factory sRichTextFactory(createRichText);

std::wstring guidText(REFGUID guid) {
  // A GUID in braces takes 38 characters and a terminator, so 64 is ample.
  wchar_t text[64] = {};
  StringFromGUID2(guid, text, 64);
  return text;
}

// A null name writes the key's default value. An existing key is opened and its value overwritten,
// so registering twice works. The size is in bytes and includes the terminator: "Apartment" gives
// (9 + 1) * 2 = 20.
bool setText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  win::ScopedKey key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring modulePath() {
  wchar_t path[MAX_PATH] = {};
  // With a null module this would name the process's executable, so DllMain must have set sModule
  // first.
  GetModuleFileNameW(sModule, path, MAX_PATH);
  return path;
}

struct ClassRow {
  const CLSID* clsid;
  const wchar_t* progId;
  const wchar_t* name;
};
// A new row also needs its own factory and a branch in DllGetClassObject, which does not read this
// table.
const ClassRow kClasses[] = {
    {&CLSID_PXPageAddin, L"Pellix.PXPageAddin.7", L"Pellix page control"},
    {&CLSID_PXRichText, L"Pellix.PXRichText.7", L"Pellix rich text control"},
};

}  // namespace

HMODULE moduleHandle() noexcept {
  return sModule;
}

HWND createControlWindow(HWND parent, const RECT& rect, Painter* painter) noexcept {
  // The static initializer registers the class once, on the first call, even with several threads.
  // A failure is kept as 0, so later calls return null without trying again.
  static ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = controlWindowProc;
    wc.hInstance = sModule;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc);
  }();
  if (atom == 0) return nullptr;
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                sModule, nullptr);
  if (window != nullptr)
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(painter));
  return window;
}

}  // namespace standin

using namespace standin;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    sModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid == CLSID_PXPageAddin) return sPageFactory.QueryInterface(iid, out);
  if (clsid == CLSID_PXRichText) return sRichTextFactory.QueryInterface(iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  return com::moduleLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  const std::wstring path = modulePath();
  for (const auto& row : kClasses) {
    const std::wstring clsid = guidText(*row.clsid);
    const std::wstring classKey = L"CLSID\\" + clsid;
    // The first failed write ends registration, and the caller gets E_ACCESSDENIED whatever the
    // registry's own error was.
    if (!setText(HKEY_CLASSES_ROOT, classKey, nullptr, row.name) ||
        !setText(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", nullptr, path) ||
        !setText(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"ThreadingModel",
                 L"Apartment") ||
        !setText(HKEY_CLASSES_ROOT, classKey + L"\\ProgID", nullptr, row.progId) ||
        !setText(HKEY_CLASSES_ROOT, row.progId, nullptr, row.name) ||
        !setText(HKEY_CLASSES_ROOT, std::wstring(row.progId) + L"\\CLSID", nullptr, clsid))
      return E_ACCESSDENIED;
  }
  win::ComPtr<ITypeLib> library;
  // REGKIND_NONE only loads the library from this DLL; registering it is the separate call below.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
  if (FAILED(hr)) return hr;
  std::wstring writable = path;
  return RegisterTypeLib(library.get(), writable.data(), nullptr);
}

// RegisterTypeLib files the library under the width it was built for; remove that one.
#ifdef _WIN64
constexpr SYSKIND kTypeLibrarySysKind = SYS_WIN64;
#else
constexpr SYSKIND kTypeLibrarySysKind = SYS_WIN32;
#endif

STDAPI DllUnregisterServer() {
  for (const auto& row : kClasses) {
    // Results are ignored, so unregistering succeeds even when the keys are already gone. The tree
    // delete takes subkeys such as InprocServer32 along.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + guidText(*row.clsid)).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, row.progId);
  }
  UnRegisterTypeLib(LIBID_PXADDINLib, 1, 0, LOCALE_NEUTRAL, kTypeLibrarySysKind);
  return S_OK;
}

// The number of live control objects, for the tests' leak checks.
extern "C" long StandinControlsLiveObjects() {
  // LockServer raises this count too, so a server lock still held looks like a live object.
  return com::moduleLockCount();
}
