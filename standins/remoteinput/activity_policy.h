// What the input library tells the engine's window about one hooked input event. Free of the
// platform so that every rule can be driven directly; the hook procedures feed it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace remoteinput {

enum class Notice {
  kNone,
  kLocalInput,             // HCM_LOCAL_INPUT: the local user takes control back
  kLocalMouse,             // HCM_LOCAL_MOUSE (0, position): the local user moved or clicked
  kLocalMouseTakeControl,  // HCM_LOCAL_MOUSE (1, position): clicked or moved while a viewer
                           // controls
  kRemoteInput,            // HCM_REMOTE_INPUT: the controlling viewer's input is being injected
};

// HCM_LOCAL_MOUSE's position: x in the high 16 bits, y in the low 16 bits, as a signed 32-bit
// value so that shifting it right as a signed number gives x back, negative ones too.
int32_t packPointerPosition(int x, int y);

// Key events the engine announced (incrementKeyCount) before injecting them. Injected key events
// carry no tag of their own, so an injected key event is the engine's when one was announced for
// its virtual key shortly before. Announcements that never turn into an event (the engine counts
// the two system keys but does not inject them) expire.
class InjectedKeyLedger {
 public:
  static constexpr uint32_t kExpiryMs = 2000;

  void expect(unsigned keyCode, uint32_t nowMs);
  // True, and one announcement fewer, when the injected event for virtualKey was announced.
  bool consume(unsigned virtualKey, uint32_t nowMs);
  // The hook reports left and right shift, control and alt; the engine injects the generic keys.
  static unsigned genericKey(unsigned virtualKey);

 private:
  std::array<uint16_t, 256> pending_{};
  std::array<uint32_t, 256> announcedAt_{};
};

// Positions the library itself warped the pointer to. The X server answers each warp with an
// ordinary (not injected) pointer move to that point, which must not be taken for the local user.
class WarpEchoFilter {
 public:
  static constexpr uint32_t kEchoWindowMs = 500;

  void warped(int x, int y, uint32_t nowMs);
  bool isEcho(int x, int y, uint32_t nowMs) const;

 private:
  struct Warp {
    int x = 0, y = 0;
    uint32_t at = 0;
    bool used = false;
  };
  std::array<Warp, 4> warps_{};
  std::size_t next_ = 0;
};

// Who acts while hosting. A viewer controls between "injection starts" and "injection stops"
// while the engine's control state is remote. The first local event in that time takes control
// back; the first injected event of the engine's own tells the engine the viewer is acting. Each
// is reported once until control changes hands again (controlChanged).
class ActivityPolicy {
 public:
  void setInjecting(bool injecting);
  // The engine's control state and how many times it has changed; a change that came and went
  // between two events still counts as a change of hands.
  void observeControl(bool local, uint32_t changes);
  bool viewerControls() const { return injecting_ && !localControl_; }

  Notice onLocalKey();
  // A move, a button or the wheel: all the same to the engine.
  Notice onLocalMouse();
  Notice onOwnInjection();

 private:
  void controlChanged() { localReported_ = remoteReported_ = false; }

  bool injecting_ = false;
  bool localControl_ = true;
  uint32_t controlChanges_ = 0;
  bool localReported_ = false;
  bool remoteReported_ = false;
};

}  // namespace remoteinput
