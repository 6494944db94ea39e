// The connection and hosting lifecycle: connection states, suspension across a reconnection,
// hosting started and stopped, closing once the queue has drained.
#include <cstring>

#include "../entry/critical_section_lock.h"
#include "coordinator_sites.h"
#include "hcm_messages.h"
#include "hosting_coordinator.h"

// Carries hosting through connection changes, start, stop and closing. A repeated status is
// ignored, and a new one is stored before it is acted on, because shareApp and shareSSA, which
// resumeHosting calls, refuse to work unless the stored state counts as connected. A reconnection
// saves what is shared in suspension_, unshares it and later shares it again; the remote-control
// and overpaint settings come back in notifyHostingStarted. Stopping leads to
// packetTransmitComplete once the queue is empty, with onTransmitDrain reposting its message until
// then.
void HostingCoordinator::onConnectionStatus(int status) {
  if (status == connectionState_) return;
  connectionState_ = status;
  HostingPanel* ui = panel();
  switch (status) {
    case kConnected:
      if (ui) ui->notifyConnected();
      break;
    case kDisconnected:
      if (ui) ui->notifyDisconnected();
      closeHosting();
      break;
    case kReconnecting:
      if (ui) ui->notifyReconnecting();
      suspendHosting();
      break;
    case kReconnected:
      if (ui) ui->notifyReconnected();
      resumeHosting();
      break;
  }
}

void HostingCoordinator::onTransmitDrain() {
  if (queue_.isEmpty()) {
    packetTransmitComplete();
  } else {
    // Checks again through the message queue instead of waiting in a loop, so the window's other
    // messages are still handled while packets drain.
    postToSelf(HCM_TRANSMIT_DRAIN, 0, 0, kSiteDrainRepostFailed);
  }
}

void HostingCoordinator::unshareAll() {
  CoordinatorLock lock;
  desktopShared_ = false;
  taskTracker_->removeAll();  // ends in HCM_HOSTING_STOPPED even when nothing was shared
}

void HostingCoordinator::suspendHosting() {
  CoordinatorLock lock;
  Suspension& saved = suspension_;
  if (taskTracker_->isScreenAreaMode() && taskTracker_->screenArea()) {
    saved.screenArea = true;
    saved.title.reset(new char[sizeof(ssaTitle_)]);
    memcpy(saved.title.get(), ssaTitle_, sizeof(ssaTitle_));
    saved.rect = *taskTracker_->screenArea();
    saved.desktop = desktopShared_;
  } else {
    saved.screenArea = false;
    HostingWindowList* shared = nullptr;
    retrieveSharedAppList(&shared);
    clearCopyList(saved.apps);
    if (shared) {
      for (HostingWindow* window : *shared) saved.apps.push_back(new HostingWindow(*window));
    }
  }
  saved.active = true;
  saved.remoteControl = inputManager_->isRemoteControlPermitted();
  saved.overpaint = overpaint_;
  unshareAll();
}

void HostingCoordinator::resumeHosting() {
  CoordinatorLock lock;
  Suspension& saved = suspension_;
  if (saved.screenArea) {
    // A shared desktop comes back as the whole screen, whatever size the screen took meanwhile.
    const XRect rect = saved.desktop
                           ? XRect(-kDesktopEdge, -kDesktopEdge, kDesktopEdge, kDesktopEdge)
                           : saved.rect;
    saved.desktop = false;
    shareSSA(rect.left, rect.top, rect.right, rect.bottom,
             saved.title ? saved.title.get() : ssaTitle_);
    saved.screenArea = false;
    saved.title.reset();
    return;
  }
  HostingWindowList* shareable = nullptr;
  retrieveShareableAppList(&shareable);
  // Share again only what is still there under the same handle and title.
  HostingWindowList suspended;
  suspended.swap(saved.apps);
  for (HostingWindow* window : suspended) {
    const char* title = getReadableWindowTitle(*window);
    bool present = false;
    for (const HostingWindow* candidate : shareable ? *shareable : HostingWindowList()) {
      if (candidate->isTopLevel() && candidate->window() == window->window() &&
          strcmp(getReadableWindowTitle(*candidate), title) == 0) {
        present = true;
        break;
      }
    }
    if (present) shareApp(window->window(), false);
  }
  clearCopyList(suspended);
}

void HostingCoordinator::notifyHostingStarted() {
  CoordinatorLock lock;
  if (hostingStarted_) return;
  hostingStarted_ = true;
  // The first task list may have been built before hosting had started, when it is not sent:
  // the next output cycle sends it (an unchanged list is not sent twice).
  taskListPending_ = true;
  sendHostIdentifier();
  regionTracker_->hostingActive = true;
  if (panel()) panel()->notifyHostingStarted();
  inputManager_->notifyHostingStarted();
  outputManager_->notifyHostingStarted();
  if (suspension_.active) {
    inputManager_->setRemoteControlPermitted(suspension_.remoteControl);
    overpaint_ = suspension_.overpaint;
    suspension_.active = false;
    if (suspension_.remoteControl) {
      notifyPermitRemoteControl();
    } else {
      notifyRefuseRemoteControl();
    }
  }
  inputManager_->sendRemoteControlStatus();
  if (panel()) panel()->setOverpaintObscured(overpaint_);
  syncWindowEvents();
}

void HostingCoordinator::notifyHostingStopped() {
  CoordinatorLock lock;
  flushPackets();
  if (hostingStarted_) {
    hostingStarted_ = false;
    taskListPending_ = false;
    lastTaskListSize_ = 0;
    lastTaskList_.reset();
    outputManager_->notifyHostingStopped();
    inputManager_->notifyHostingStopped();
    if (panel()) panel()->notifyHostingStopped();
    regionTracker_->hostingActive = false;
    regionTracker_->hostedRegion().setToRect(0, 0, 0, 0);
    notifyHostedRegionChange();
    syncWindowEvents();
  }
  if (queue_.isEmpty()) {
    packetTransmitComplete();
  } else {
    postToSelf(HCM_TRANSMIT_DRAIN, 0, 0, kSiteDrainPostFailed);
  }
}

void HostingCoordinator::closeHosting() {
  // Closing runs later as a menu command from the message loop, not inside the caller, which may
  // be onConnectionStatus.
  if (!PostMessageA(hwnd_, WM_COMMAND, IDM_CLOSE_HOSTING, 0)) {
    setHCError(static_cast<int>(GetLastError()), kCoordinatorModuleText, kSiteClosePostFailed);
  }
}
