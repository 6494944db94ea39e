/*
 * Sets up and tears down the library's MIME table and window map and answers lookups in them.
 * pluginLibraryLoad fills both, and pluginLibraryUnload returns them to null so that a later load
 * starts afresh. Neither has a lock of its own.
 */
#include "plugin_module.h"

#include <array>
#include <cstring>

QvBrowserState gBrowser;
QvPluginModule gModule;

namespace {

std::array<QvMimeEntry, 2> sMimeTable = {{
    {"application/x-pellix7-page", nullptr, "eventSink", false},
    {"application/x-pellix7-rte", nullptr, nullptr, false},
}};
constexpr const wchar_t* kProgIds[] = {L"Pellix.PXPageAddin.7", L"Pellix.PXRichText.7"};

QvWindowMap* sWindowMap = nullptr;

}  // namespace

bool pluginLibraryLoad(HMODULE module) noexcept {
  gModule.setInstance(module);
  for (size_t i = 0; i < sMimeTable.size(); ++i) {
    // kProgIds must match the table row by row. Strings already made are kept, so a failed load
    // leaves them for pluginLibraryUnload to free.
    if (sMimeTable[i].progId == nullptr) sMimeTable[i].progId = SysAllocString(kProgIds[i]);
    if (sMimeTable[i].progId == nullptr) return false;
  }
  if (sWindowMap == nullptr) sWindowMap = new (std::nothrow) QvWindowMap;
  return sWindowMap != nullptr;
}

void pluginLibraryUnload() noexcept {
  for (auto& row : sMimeTable) {
    SysFreeString(row.progId);
    row.progId = nullptr;
  }
  delete sWindowMap;
  sWindowMap = nullptr;
}

QvMimeEntry* findMimeEntry(const char* type) noexcept {
  if (type == nullptr) return nullptr;
  for (auto& row : sMimeTable) {
    if (std::strcmp(row.mimeType, type) == 0) return &row;
  }
  return nullptr;
}

QvWindowMap& windowMap() noexcept {
  // The map exists from library load to unload; a call outside that time gets an empty one.
  static QvWindowMap empty;
  return sWindowMap != nullptr ? *sWindowMap : empty;
}

QvPluginInstance* lookupWindow(HWND window) noexcept {
  auto& map = windowMap();
  auto it = map.find(window);
  return it == map.end() ? nullptr : it->second;
}
