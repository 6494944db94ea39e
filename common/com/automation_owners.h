// Move-only owners of OLE Automation values: BSTR, VARIANT, SAFEARRAY.
//
//   com::Bstr name(L"text");            // SysAllocString; name.get() for [in] BSTR arguments
//   method(name.get(), result.put());   // [out] BSTR*: put() frees what was held first
//   BSTR out = result.release();        // hand the string to a caller that frees it
//   com::Variant v;  call(v.put());     // VariantClear on destruction and before put()
//   com::SafeArray a(SafeArrayCreateVector(VT_VARIANT, 0, n));   // SafeArrayDestroy
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string_view>
#include <utility>

namespace com {

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const wchar_t* text) noexcept : value_(text ? SysAllocString(text) : nullptr) {}
  explicit Bstr(std::wstring_view text) noexcept
      : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  static Bstr attach(BSTR value) noexcept {
    Bstr b;
    b.value_ = value;
    return b;
  }
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, nullptr));
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { reset(); }

  void reset(BSTR value = nullptr) noexcept { SysFreeString(std::exchange(value_, value)); }
  [[nodiscard]] BSTR release() noexcept { return std::exchange(value_, nullptr); }
  BSTR get() const noexcept { return value_; }
  BSTR* put() noexcept {
    reset();
    return &value_;
  }
  // A null BSTR is an empty text.
  std::wstring_view view() const noexcept {
    return value_ ? std::wstring_view(value_, SysStringLen(value_)) : std::wstring_view();
  }
  explicit operator bool() const noexcept { return value_ != nullptr; }

 private:
  BSTR value_ = nullptr;
};

class Variant {
 public:
  Variant() noexcept { VariantInit(&value_); }
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(&value_);
      value_ = other.value_;
      VariantInit(&other.value_);
    }
    return *this;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  VARIANT* get() noexcept { return &value_; }
  const VARIANT* get() const noexcept { return &value_; }
  VARIANT* put() noexcept {
    VariantClear(&value_);
    return &value_;
  }
  // Hands the value to a caller that clears it; this owner is left empty.
  [[nodiscard]] VARIANT release() noexcept {
    VARIANT out = value_;
    VariantInit(&value_);
    return out;
  }

 private:
  VARIANT value_;
};

class SafeArray {
 public:
  SafeArray() = default;
  explicit SafeArray(SAFEARRAY* array) noexcept : array_(array) {}
  SafeArray(SafeArray&& other) noexcept : array_(std::exchange(other.array_, nullptr)) {}
  SafeArray& operator=(SafeArray&& other) noexcept {
    if (this != &other) reset(std::exchange(other.array_, nullptr));
    return *this;
  }
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  ~SafeArray() { reset(); }

  void reset(SAFEARRAY* array = nullptr) noexcept {
    if (SAFEARRAY* old = std::exchange(array_, array)) SafeArrayDestroy(old);
  }
  [[nodiscard]] SAFEARRAY* release() noexcept { return std::exchange(array_, nullptr); }
  SAFEARRAY* get() const noexcept { return array_; }
  SAFEARRAY** put() noexcept {
    reset();
    return &array_;
  }
  explicit operator bool() const noexcept { return array_ != nullptr; }

 private:
  SAFEARRAY* array_ = nullptr;
};

}  // namespace com
