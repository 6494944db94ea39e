// The controlling viewer's events turned into platform input, on the input thread: keys with the
// modifiers the viewer meant, mouse events in absolute coordinates, both limited to what is
// shared.
#include "../regions/region.h"
#include "../vgp/vgp_messages.h"
#include "hosting_contract.h"
#include "hosting_input_manager.h"
#include "remote_input_lib.h"

static_assert(HostingInputManager::kInjectedMouseTag == RIL_INJECTED_MOUSE_TAG,
              "the input library tells the engine's mouse events by this tag");

// Held state carried from one message to the next: handleAsciiOrVkInput keeps the keys,
// handleMouseInput the buttons. startInjecting seeds alt and caps lock from the host's keyboard.
bool remoteShiftDown = false;
bool remoteControlDown = false;
bool altKeyIsDown = false;
bool remoteLButtonDown = false;
bool remoteRButtonDown = false;
bool remoteMButtonDown = false;
bool capsLockOn = false;

namespace {

// Mouse flag byte of VGP_Input.
constexpr uint8_t kMouseMove = 0x08;
constexpr uint8_t kMouseLeft = 0x10;
constexpr uint8_t kMouseRight = 0x20;
constexpr uint8_t kMouseMiddle = 0x40;
// Combined with a button bit: 0x90 is the left button pressed, 0x10 the left button released.
constexpr uint8_t kMouseDown = 0x80;

// Key state word of VGP_Input.
constexpr uint16_t kKeyRepeat = 0x4000;
// A release has both top bits set, a repeat only 0x4000, and a first press neither.
constexpr uint16_t kKeyRelease = 0xC000;
// Key code used for a character the keyboard layout cannot type.
constexpr unsigned kUnmappedCharacterKey = 0x26;
// The two system keys: counted for the input library, never injected.
constexpr uint8_t kVkLeftSystem = 0x5B;
constexpr uint8_t kVkRightSystem = 0x5C;

std::atomic<InputInjector> injector{nullptr};
// An HCM_INJECTED_INPUT waits in the engine's window: a burst of injected events posts one.
std::atomic<bool> injectedNoticeWaiting{false};

void injectToPlatform(const InjectedInput& event) {
  if (event.mouse) {
    mouse_event(event.flags, event.x, event.y, 0, event.extraInfo);
  } else {
    keybd_event(event.virtualKey, event.scanCode, event.flags, event.extraInfo);
  }
}

void inject(const InjectedInput& event) {
  // Loaded once, so the null test and the call see the same pointer even if setInjector runs in
  // between.
  InputInjector chosen = injector.load();
  (chosen ? chosen : injectToPlatform)(event);
}

// Moves are not listed, so injectEvent does not hold them to the hosted region as it does the
// buttons.
bool isButtonMessage(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

// A button-up outside the shared area still goes through while the viewer holds that button, so
// that no button stays pressed on the host.
bool isHeldButtonRelease(UINT message) {
  // Reads the flags as they were before the current message, because handleMouseInput updates them
  // only after injectEvent returns.
  switch (message) {
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
      return remoteLButtonDown;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
      return remoteRButtonDown;
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP:
      return remoteMButtonDown;
    default:
      return false;
  }
}

// Absolute mouse coordinates run from 0 to 65535 over the screen, and the platform maps them back
// to a pixel by truncating: rounding up here makes every pixel come back as itself (plain
// truncation both ways lands one pixel short, e.g. row 502 of 768 became row 501).
DWORD absoluteCoordinate(unsigned pixel, int screenSize) {
  const unsigned size = static_cast<unsigned>(screenSize);
  // Row 502 of 768 gives (502 * 65536 + 767) / 768 = 42838, and 42838 * 768 / 65536 truncates to
  // 502 again. The size must be above zero, which injectEvent checks. A 16-bit pixel keeps the sum
  // within 32 bits for sizes up to 65536.
  return static_cast<DWORD>((pixel * 65536u + size - 1) / size);
}

DWORD mouseFlags(UINT message) {
  // Button events carry the move flag and a position too, so a click lands on the viewer's point
  // without needing a separate move first.
  DWORD flags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  switch (message) {
    case WM_LBUTTONDOWN:
      return flags | MOUSEEVENTF_LEFTDOWN;
    case WM_LBUTTONUP:
      return flags | MOUSEEVENTF_LEFTUP;
    case WM_RBUTTONDOWN:
      return flags | MOUSEEVENTF_RIGHTDOWN;
    case WM_RBUTTONUP:
      return flags | MOUSEEVENTF_RIGHTUP;
    case WM_MBUTTONDOWN:
      return flags | MOUSEEVENTF_MIDDLEDOWN;
    case WM_MBUTTONUP:
      return flags | MOUSEEVENTF_MIDDLEUP;
    default:
      return flags;
  }
}

}  // namespace

void HostingInputManager::setInjector(InputInjector chosen) {
  injector = chosen;
}

// ---- Regions and windows, from the input thread ----

bool refreshHostedRegion() {
  if (!pHIM || !hostedRegionHasChanged || !pLatestHostedRegion) return false;
  // The region and the virtual screen are fetched together because viewer points are relative to
  // the screen that the region was made for. With a new region and an old screen size, points
  // would be scaled to the wrong place.
  pHIM->services().retrieveHostedRegion(pLatestHostedRegion.get());
  pHIM->refreshVirtualScreen();
  hostedRegionHasChanged = false;
  return true;
}

bool isPointInHostedRegion(int x, int y) {
  if (!pLatestHostedRegion) return false;
  // Brought up to date before the test, so a click is judged by the area shared now and not by an
  // older copy.
  refreshHostedRegion();
  return pLatestHostedRegion->isPointInRegion(x, y);
}

bool isWindowHosted(HWND window) {
  // A null window counts as not shared, so keys are dropped while no window is in the foreground.
  return pHIM && window && pHIM->services().isWindowHosted(window);
}

// ---- Key table ----

void HostingInputManager::constructScanCodeArray() {
  // If this allocation fails, the lookups report scan code 0 and not extended, and keys are still
  // injected by their virtual key.
  keyTable_.reset(new (std::nothrow) KeyEntry[kKeyTableSize]);
  if (!keyTable_) return;
  for (int key = 0; key < kKeyTableSize; ++key) {
    keyTable_[key].scanCode = static_cast<int32_t>(MapVirtualKeyA(static_cast<UINT>(key), 0));
    // These keys need the extended flag because some share a scan code with another key: left
    // arrow and numeric keypad 4 both have 0x4B, and only the flag tells them apart.
    keyTable_[key].extended = (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_SNAPSHOT ||
                              key == VK_INSERT || key == VK_DELETE ||
                              (key >= VK_LWIN && key <= VK_APPS) || key == VK_DIVIDE ||
                              key == VK_NUMLOCK || key == VK_RCONTROL || key == VK_RMENU;
  }
}

bool HostingInputManager::isScanCodeExtended(int virtualKey) const {
  return keyTable_ && virtualKey >= 0 && virtualKey < kKeyTableSize &&
         keyTable_[virtualKey].extended;
}

int HostingInputManager::scanCode(int virtualKey) const {
  if (!keyTable_ || virtualKey < 0 || virtualKey >= kKeyTableSize) return 0;
  return keyTable_[virtualKey].scanCode;
}

// ---- Viewer events ----

void HostingInputManager::handleVGPInput(const unsigned char* message) {
  // Read afresh for each input message, since the local user can toggle caps lock between two
  // viewer events.
  capsLockOn = (GetKeyState(VK_CAPITAL) & 1) != 0;
  switch (message[3]) {
    case VGP_INPUT_CHARACTER:
    case VGP_INPUT_KEY:
      handleAsciiOrVkInput(message);
      break;
    case VGP_INPUT_MOUSE:
      handleMouseInput(message);
      break;
    default:
      break;
  }
}

// No length arrives here: reading up to offset 9 relies on the check putPacket made before it
// passed the message on.
void HostingInputManager::handleMouseInput(const unsigned char* message) {
  const uint8_t flags = message[4];
  const unsigned x = vgpGet16(message + 6);
  const unsigned y = vgpGet16(message + 8);
  const bool down = (flags & kMouseDown) != 0;
  bool* held = nullptr;
  UINT platform = 0;
  // One message yields at most one event. A move wins over any button bit, then left, middle and
  // right are tried in that order; flags with none of these bits inject nothing.
  if (flags & kMouseMove) {
    platform = WM_MOUSEMOVE;
  } else if (flags & kMouseLeft) {
    platform = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    held = &remoteLButtonDown;
  } else if (flags & kMouseMiddle) {
    platform = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    held = &remoteMButtonDown;
  } else if (flags & kMouseRight) {
    platform = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    held = &remoteRButtonDown;
  } else {
    return;
  }
  injectEvent(platform, x, y);
  // Updated after the injection: isHeldButtonRelease must still find the button held when its
  // release falls outside the region, or the release would be dropped.
  if (held) *held = down;
}

void HostingInputManager::handleAsciiOrVkInput(const unsigned char* message) {
  unsigned key = 0;
  unsigned wanted = 0;
  if (message[3] == VGP_INPUT_KEY) {
    key = vgpGet16(message + 6);
    // For a key code the viewer's own shift and control are what is wanted, so extra strokes for
    // shift arise only when caps lock would change a letter's case.
    if (remoteShiftDown) wanted |= input::kWantShift;
    if (remoteControlDown) wanted |= input::kWantControl;
  } else {
    SHORT scan = VkKeyScanA(static_cast<CHAR>(message[7]));
    // VkKeyScanA sets both bytes to 0xFF when the layout has no key for the character. Otherwise
    // the low byte is the key and the high byte its modifiers: on a US layout 'A' gives 0x0141,
    // key 0x41 with shift.
    if ((scan & 0xFF) == 0xFF && ((scan >> 8) & 0xFF) == 0xFF) {
      key = kUnmappedCharacterKey;
    } else {
      key = static_cast<uint16_t>(scan);
      wanted = (key >> 8) & (input::kWantShift | input::kWantControl | input::kWantAlt);
    }
  }
  // Alt that is already down is asked for as well, otherwise insertModifiers would release it
  // around the key.
  if (altKeyIsDown) wanted |= input::kWantAlt;
  const unsigned low = key & 0xFF;
  if (low >= 'A' && low <= 'Z') wanted |= input::kWantLetter;

  uint16_t word = vgpGet16(message + 4);
  // The release and repeat tests below compare the whole word, so bit 0 is cleared for extended
  // keys: 0xC001 becomes 0xC000 and counts as a release.
  if (key != 0 && isScanCodeExtended(static_cast<int>(low))) word &= ~1u;

  input::ModifierState state;
  state.shiftHeld = remoteShiftDown;
  state.controlHeld = remoteControlDown;
  state.altDown = altKeyIsDown;
  state.capsLockOn = capsLockOn;
  state.mouseButtonHeld = remoteLButtonDown || remoteRButtonDown || remoteMButtonDown;
  input::ModifierStrokes before;
  // With shift held and caps lock off, the character 'a' is sent as shift up, the key, shift down.
  // The undo bits remember the first stroke so that the last can reverse it.
  const unsigned undo = input::insertModifiers(wanted, state, &before);
  injectModifierStrokes(before);

  if ((word & 0xC000) == 0) {
    if (low == VK_SHIFT) remoteShiftDown = true;
    if (low == VK_CONTROL) remoteControlDown = true;
    if (low == VK_MENU) altKeyIsDown = true;
    if (low == VK_CAPITAL) capsLockOn = !capsLockOn;
    injectEvent(WM_KEYDOWN, key, 0);
  } else if (word == kKeyRelease) {
    injectEvent(WM_KEYUP, key, 0);
    if (low == VK_SHIFT) remoteShiftDown = false;
    if (low == VK_CONTROL) remoteControlDown = false;
    if (low == VK_MENU) altKeyIsDown = false;
  } else if (word == kKeyRepeat) {
    // A repeat leaves the tracked state alone; caps lock in particular must not flip again while
    // its key is held.
    injectEvent(WM_KEYDOWN, key, 0);
  }

  input::ModifierStrokes after;
  input::removeModifiers(undo, &after);
  injectModifierStrokes(after);
}

void HostingInputManager::injectModifierStrokes(const input::ModifierStrokes& strokes) {
  for (int i = 0; i < strokes.count; ++i) {
    // Goes straight to injectEvent and leaves remoteShiftDown and its companions untouched: they
    // record what the viewer holds, not these temporary strokes.
    injectEvent(strokes.strokes[i].up ? WM_KEYUP : WM_KEYDOWN, strokes.strokes[i].virtualKey, 0);
  }
}

void HostingInputManager::injectEvent(UINT message, unsigned first, unsigned second) {
  const bool key = message == WM_KEYDOWN || message == WM_KEYUP;
  if (isButtonMessage(message) &&
      !isPointInHostedRegion(static_cast<int>(first), static_cast<int>(second))) {
    if (!isHeldButtonRelease(message)) return;
  }
  if (key && !isWindowHosted(GetForegroundWindow())) return;

  InjectedInput event;
  if (!key) {
    if (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) return;
    refreshHostedRegion();  // a move too must land on the screen as it is now
    if (screen_.width <= 0 || screen_.height <= 0) return;
    event.mouse = true;
    event.flags = mouseFlags(message);
    // Viewer points run over the whole virtual screen; with one monitor that is the primary one.
    if (screen_.monitors > 1) event.flags |= MOUSEEVENTF_VIRTUALDESK;
    event.x = absoluteCoordinate(first, screen_.width);
    event.y = absoluteCoordinate(second, screen_.height);
    event.extraInfo = kInjectedMouseTag;
    inject(event);
    if (isButtonMessage(message)) postInjectedInputNotice(true, first, second);
    return;
  }
  incrementKeyCount(first);
  const uint8_t virtualKey = static_cast<uint8_t>(first & 0xFF);
  if (virtualKey == kVkLeftSystem || virtualKey == kVkRightSystem) return;
  event.virtualKey = virtualKey;
  event.scanCode = static_cast<uint8_t>(scanCode(virtualKey));
  event.flags = (isScanCodeExtended(virtualKey) ? KEYEVENTF_EXTENDEDKEY : 0) |
                (message == WM_KEYUP ? KEYEVENTF_KEYUP : 0);
  inject(event);
  if (message == WM_KEYDOWN) postInjectedInputNotice(false, 0, 0);
}

void HostingInputManager::postInjectedInputNotice(bool button, unsigned x, unsigned y) {
  if (injectedNoticeWaiting.exchange(true)) return;
  POINT at{0, 0};
  if (button) at = screen_.toScreen(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
  const auto packed = static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint16_t>(at.x)) << 16) | static_cast<uint16_t>(at.y));
  if (!PostMessageA(host_.getHwnd(), HCM_INJECTED_INPUT, button ? 1 : 0, packed)) {
    injectedNoticeWaiting = false;
  }
}

void HostingInputManager::takeInjectedInputNotice() {
  injectedNoticeWaiting = false;
}
