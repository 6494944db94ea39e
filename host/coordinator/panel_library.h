// The user-interface library beside host.dll and the one panel object it gives out: loaded and
// bound when the coordinator is made, released and freed when it goes. Move-only owner.
// Application thread only.
#pragma once

#include <windows.h>

#include "hosting_contract.h"

class PanelLibrary {
 public:
  PanelLibrary() = default;
  // Loads "HostingPanel.dll" from directory (ending in a backslash) and asks it for a panel
  // object serving host. Without the library, its exports or a short enough path the engine
  // runs without a user interface: panel() is null.
  PanelLibrary(const char* directory, HCHIInterface* host);
  ~PanelLibrary();
  PanelLibrary(PanelLibrary&& other) noexcept;
  PanelLibrary& operator=(PanelLibrary&& other) noexcept;
  PanelLibrary(const PanelLibrary&) = delete;
  PanelLibrary& operator=(const PanelLibrary&) = delete;

  HostingPanel* panel() const { return panel_; }
  // Gives the panel object back to its library and frees the library.
  void release();

 private:
  HMODULE library_ = nullptr;
  ReleaseInstanceFunction releaseInstance_ = nullptr;
  HostingPanel* panel_ = nullptr;
};
