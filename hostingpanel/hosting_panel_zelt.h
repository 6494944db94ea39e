// The hosting panel: the user interface of the host engine. One per host coordinator.
#pragma once

#include "hosting_contract.h"

class HostingPanelZELT : public HostingPanel {
 public:
  explicit HostingPanelZELT(HCHIInterface* host) : host_(host) {}
  ~HostingPanelZELT() override = default;
  void callback(int kind, int detail, void* data) override;

  HCHIInterface* host() const { return host_; }

 private:
  HCHIInterface* host_;  // never deleted here
};
