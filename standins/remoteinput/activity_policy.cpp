#include "activity_policy.h"

namespace remoteinput {

namespace {
constexpr unsigned kLeftWindowsKey = 0x5B;
constexpr unsigned kRightWindowsKey = 0x5C;
}  // namespace

int32_t packPointerPosition(int x, int y) {
  uint32_t packed =
      (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
  return static_cast<int32_t>(packed);
}

unsigned InjectedKeyLedger::genericKey(unsigned virtualKey) {
  virtualKey &= 0xFF;
  switch (virtualKey) {
    case 0xA0:  // left and right shift
    case 0xA1:
      return 0x10;
    case 0xA2:  // left and right control
    case 0xA3:
      return 0x11;
    case 0xA4:  // left and right alt
    case 0xA5:
      return 0x12;
    default:
      return virtualKey;
  }
}

void InjectedKeyLedger::expect(unsigned keyCode, uint32_t nowMs) {
  unsigned key = genericKey(keyCode);
  // The engine counts the system keys but never injects them.
  if (key == kLeftWindowsKey || key == kRightWindowsKey) return;
  if (pending_[key] != UINT16_MAX) ++pending_[key];
  announcedAt_[key] = nowMs;
}

bool InjectedKeyLedger::consume(unsigned virtualKey, uint32_t nowMs) {
  unsigned key = genericKey(virtualKey);
  if (pending_[key] == 0) return false;
  if (nowMs - announcedAt_[key] > kExpiryMs) {
    pending_[key] = 0;
    return false;
  }
  --pending_[key];
  return true;
}

void WarpEchoFilter::warped(int x, int y, uint32_t nowMs) {
  warps_[next_] = Warp{x, y, nowMs, true};
  next_ = (next_ + 1) % warps_.size();
}

bool WarpEchoFilter::isEcho(int x, int y, uint32_t nowMs) const {
  for (const Warp& warp : warps_) {
    if (warp.used && warp.x == x && warp.y == y && nowMs - warp.at <= kEchoWindowMs) return true;
  }
  return false;
}

void ActivityPolicy::setInjecting(bool injecting) {
  if (injecting == injecting_) return;
  injecting_ = injecting;
  controlChanged();
}

void ActivityPolicy::observeControl(bool local, uint32_t changes) {
  localControl_ = local;
  if (changes == controlChanges_) return;
  controlChanges_ = changes;
  controlChanged();
}

Notice ActivityPolicy::onLocalKey() {
  if (!viewerControls() || localReported_) return Notice::kNone;
  localReported_ = true;
  return Notice::kLocalInput;
}

Notice ActivityPolicy::onLocalMouse() {
  if (viewerControls() && !localReported_) {
    localReported_ = true;
    return Notice::kLocalMouseTakeControl;
  }
  // Moves count as much as clicks: the pointer tracker holds its shape messages back for a
  // while after any mouse input, since a moving pointer changes shape on its way.
  return Notice::kLocalMouse;
}

Notice ActivityPolicy::onOwnInjection() {
  if (!viewerControls() || remoteReported_) return Notice::kNone;
  remoteReported_ = true;
  return Notice::kRemoteInput;
}

}  // namespace remoteinput
