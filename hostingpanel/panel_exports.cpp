// Exports of HostingPanel.dll through which the host engine obtains and releases its panel.
#include <new>

#include "hosting_panel_zelt.h"

extern "C" {

HostingPanel* GetInstance(HCHIInterface* host) {
  return new (std::nothrow) HostingPanelZELT(host);
}

void ReleaseInstance(HostingPanel* panel) {
  delete panel;
}

}  // extern "C"
