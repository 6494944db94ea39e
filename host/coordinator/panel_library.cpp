/*
 * Loads the panel DLL from a given directory, obtains one panel object from it and gives both
 * back. The constructor stops quietly at the first step that fails, leaving panel_ null. Ownership
 * moves by emptying the source, so the panel is released once, by whichever object holds it last.
 */
#include "panel_library.h"

#include <cstring>
#include <utility>

PanelLibrary::PanelLibrary(const char* directory, HCHIInterface* host) {
  // The path is built in a 128-character area and a longer one is not tried.
  constexpr size_t kPanelPathSize = 128;
  static constexpr char kPanelName[] = "HostingPanel.dll";
  size_t directoryLength = directory ? strlen(directory) : 0;
  // The name takes 17 bytes with its terminator, so a directory of 111 characters just fits the
  // 128.
  if (directoryLength == 0 || directoryLength + sizeof(kPanelName) > kPanelPathSize) return;
  char path[kPanelPathSize];
  memcpy(path, directory, directoryLength);
  memcpy(path + directoryLength, kPanelName, sizeof(kPanelName));
  // With this flag and a full path, the DLL's own dependencies are looked up in its directory
  // first.
  library_ = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library_) return;
  auto getInstance = reinterpret_cast<GetInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(library_, "GetInstance")));
  releaseInstance_ = reinterpret_cast<ReleaseInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(library_, "ReleaseInstance")));
  // No panel is requested unless it can also be given back.
  if (getInstance && releaseInstance_) panel_ = getInstance(host);
}

PanelLibrary::~PanelLibrary() {
  release();
}

PanelLibrary::PanelLibrary(PanelLibrary&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      releaseInstance_(std::exchange(other.releaseInstance_, nullptr)),
      panel_(std::exchange(other.panel_, nullptr)) {}

PanelLibrary& PanelLibrary::operator=(PanelLibrary&& other) noexcept {
  if (this != &other) {
    release();
    library_ = std::exchange(other.library_, nullptr);
    releaseInstance_ = std::exchange(other.releaseInstance_, nullptr);
    panel_ = std::exchange(other.panel_, nullptr);
  }
  return *this;
}

void PanelLibrary::release() {
  // The panel's code lives in the library, so it goes before FreeLibrary. The fields are cleared,
  // so a second call, such as the destructor's, does nothing.
  if (panel_ && releaseInstance_) releaseInstance_(panel_);
  panel_ = nullptr;
  releaseInstance_ = nullptr;
  if (library_) FreeLibrary(library_);
  library_ = nullptr;
}
