// Move-only owners of the Windows handles the modules open: one owner per handle, one way to
// free it. GetDC-style device contexts (released to their window) are a different kind from
// CreateDC/CreateCompatibleDC ones (deleted), so each has its own owner.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace win {

// A handle freed by one function; Invalid is the value that means "none".
template <typename T, auto Close, T Invalid = T{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Invalid)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Invalid));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  void reset(T handle = Invalid) noexcept {
    T old = std::exchange(handle_, handle);
    if (old != Invalid) Close(old);
  }
  [[nodiscard]] T release() noexcept { return std::exchange(handle_, Invalid); }
  T get() const noexcept { return handle_; }
  // For calls that return a handle through a pointer; frees what was held first.
  T* put() noexcept {
    reset();
    return &handle_;
  }
  explicit operator bool() const noexcept { return handle_ != Invalid; }

 private:
  T handle_ = Invalid;
};

inline void closeKernelHandle(HANDLE h) noexcept { CloseHandle(h); }
inline void closeRegistryKey(HKEY h) noexcept { RegCloseKey(h); }
inline void deleteDeviceContext(HDC h) noexcept { DeleteDC(h); }
inline void freeModule(HMODULE h) noexcept { FreeLibrary(h); }
inline void destroyIcon(HICON h) noexcept { DestroyIcon(h); }
inline void destroyCursor(HCURSOR h) noexcept { DestroyCursor(h); }
inline void destroyMenu(HMENU h) noexcept { DestroyMenu(h); }
inline void destroyWindow(HWND h) noexcept { DestroyWindow(h); }

// Kernel objects: events, threads, mutexes, files (a file's INVALID_HANDLE_VALUE is taken as none).
class ScopedHandle : public UniqueHandle<HANDLE, closeKernelHandle> {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE h) noexcept
      : UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
};

using ScopedModule = UniqueHandle<HMODULE, freeModule>;
using ScopedIcon = UniqueHandle<HICON, destroyIcon>;
using ScopedCursor = UniqueHandle<HCURSOR, destroyCursor>;
using ScopedMenu = UniqueHandle<HMENU, destroyMenu>;
using ScopedWindow = UniqueHandle<HWND, destroyWindow>;

// A mapped view of a file.
class ScopedMapView {
 public:
  explicit ScopedMapView(const void* view) noexcept : view_(view) {}
  ScopedMapView(const ScopedMapView&) = delete;
  ScopedMapView& operator=(const ScopedMapView&) = delete;
  ~ScopedMapView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  const unsigned char* data() const noexcept { return static_cast<const unsigned char*>(view_); }

 private:
  const void* view_;
};

// Registry keys.
class ScopedKey : public UniqueHandle<HKEY, closeRegistryKey> {
 public:
  using UniqueHandle::UniqueHandle;
  // Opens subkey of root with the given rights; false (and nothing held) when it cannot.
  bool open(HKEY root, const char* subkey, REGSAM rights = KEY_READ) noexcept {
    if (RegOpenKeyExA(root, subkey, 0, rights, put()) == ERROR_SUCCESS) return true;
    (void)release();
    return false;
  }
};

// GDI objects deleted with DeleteObject, typed so a bitmap cannot be stored as a region.
template <typename T>
void deleteTypedGdiObject(T h) noexcept {
  DeleteObject(h);
}
template <typename T>
using ScopedGdiObject = UniqueHandle<T, deleteTypedGdiObject<T>>;
using ScopedBitmap = ScopedGdiObject<HBITMAP>;
using ScopedRegion = ScopedGdiObject<HRGN>;
using ScopedPalette = ScopedGdiObject<HPALETTE>;
using ScopedBrush = ScopedGdiObject<HBRUSH>;
using ScopedPen = ScopedGdiObject<HPEN>;
using ScopedFont = ScopedGdiObject<HFONT>;

// Device contexts made with CreateDC or CreateCompatibleDC: deleted.
using ScopedCreatedDC = UniqueHandle<HDC, deleteDeviceContext>;

// Device contexts lent by GetDC/GetWindowDC: released to their window (0 = the screen).
class ScopedGetDC {
 public:
  explicit ScopedGetDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
  static ScopedGetDC windowDC(HWND window) noexcept { return ScopedGetDC(window, GetWindowDC(window)); }
  ScopedGetDC(ScopedGetDC&& other) noexcept
      : window_(other.window_), dc_(std::exchange(other.dc_, nullptr)) {}
  ScopedGetDC& operator=(ScopedGetDC&&) = delete;
  ScopedGetDC(const ScopedGetDC&) = delete;
  ScopedGetDC& operator=(const ScopedGetDC&) = delete;
  ~ScopedGetDC() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  ScopedGetDC(HWND window, HDC dc) noexcept : window_(window), dc_(dc) {}
  HWND window_;
  HDC dc_;
};

// Puts back what SelectObject replaced when the scope ends.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;
  ~ScopedSelectObject() {
    if (old_ != nullptr && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  bool ok() const noexcept { return old_ != nullptr && old_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Puts back the palette SelectPalette replaced.
class ScopedSelectPalette {
 public:
  ScopedSelectPalette(HDC dc, HPALETTE palette, BOOL background) noexcept
      : dc_(dc), old_(SelectPalette(dc, palette, background)) {}
  ScopedSelectPalette(const ScopedSelectPalette&) = delete;
  ScopedSelectPalette& operator=(const ScopedSelectPalette&) = delete;
  ~ScopedSelectPalette() {
    if (old_ != nullptr) SelectPalette(dc_, old_, TRUE);
  }

 private:
  HDC dc_;
  HPALETTE old_;
};

// A COM interface pointer holding one reference.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a reference the caller already owns.
  static ComPtr attach(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(T* p) noexcept {
    if (p != nullptr) p->AddRef();
    return attach(p);
  }
  ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }
  void reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  template <typename U>
  HRESULT as(ComPtr<U>& out) const noexcept {
    if (p_ == nullptr) return E_POINTER;
    return p_->QueryInterface(__uuidof(U), out.putVoid());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace win
