// A panel bound to a stand-in host, initialised from the real resource library beside the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "hosting_panel.h"
#include "panel_state.h"
#include "panel_test_support.h"

class PanelTest : public ::testing::Test {
 protected:
  // configure runs between construction and setResourceDll, as the host's early calls do.
  void startPanel(const std::function<void(HostingPanelZELT&)>& configure = nullptr) {
    panel_ = std::make_unique<HostingPanelZELT>(&host_);
    host_.panel = panel_.get();
    if (configure) configure(*panel_);
    char fileName[] = "";
    panel_->setResourceDll(fileName);
    ASSERT_TRUE(waitUntil([] { return panel::menuThread().menuWindow.load() != nullptr; }));
    pumpFor(30);
  }
  void TearDown() override {
    closePopupMenu();
    stopPanel();
  }
  void stopPanel() {
    host_.panel = nullptr;
    panel_.reset();
    pumpFor(20);
  }
  static HWND menuWindow() { return panel::menuThread().menuWindow.load(); }
  static DWORD menuThreadId() { return panel::menuThread().threadId.load(); }

  // Opens the context menu as a right click on the icon does, and reads what it shows.
  std::vector<MenuItem> openMenu() {
    panel_->showContextMenu();
    HWND popup = nullptr;
    if (!waitUntil([&] { return (popup = findPopupMenuWindow()) != nullptr; })) return {};
    pumpFor(30);
    return readMenu(panel_->contextMenu());
  }

  FakeHost host_;
  std::unique_ptr<HostingPanelZELT> panel_;
};
