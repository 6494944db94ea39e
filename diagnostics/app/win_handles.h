// Move-only owners of the kernel and registry handles the tool opens.
#pragma once

#include <windows.h>

#include <utility>

class ScopedHandle {
 public:
  ScopedHandle() = default;
  // CreateFile reports failure as INVALID_HANDLE_VALUE but CreateFileMapping as null. Folding both
  // into null leaves one value for the bool test and the destructor to check.
  explicit ScopedHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  // The handle held before moves into other and is closed when other is destroyed; swapping also
  // makes self-assignment harmless.
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

class ScopedMapView {
 public:
  explicit ScopedMapView(const void* view) : view_(view) {}
  ScopedMapView(const ScopedMapView&) = delete;
  ScopedMapView& operator=(const ScopedMapView&) = delete;
  ~ScopedMapView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  // Null when the mapping failed, so test it before reading. The pointer must not outlive this
  // object, whose destructor unmaps the view.
  const unsigned char* data() const { return static_cast<const unsigned char*>(view_); }

 private:
  const void* view_;
};

class ScopedKey {
 public:
  ScopedKey() = default;
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // Opens subkey of root for reading; false when it does not exist or cannot be read.
  bool open(HKEY root, const char* subkey) {
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key_) == ERROR_SUCCESS) return true;
    // A failed open leaves nothing to close, so the member goes back to null, the value the
    // destructor skips.
    key_ = nullptr;
    return false;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};
