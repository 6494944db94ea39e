// One-line descriptions of VGP messages, for people: recorded streams, the main job's log,
// test reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "ScreenData", "Palette", ...; "type 0x5A" for a type VGP does not define.
std::string vgpTypeName(uint8_t type);

// The type and what matters of the contents, e.g. "GatewayConfig 1024x768 24-bit",
// "ScreenData 3 rects: 1 pixels-24 (1 compressed), 2 obscured", "TaskList 1 entry [0x1234
// "notes.txt - Notepad"]" or, of what viewers send, "Input mouse 0x90 at (60, 80)". Messages of
// both directions; reads only within `length`.
std::string describeVgpMessage(const uint8_t* message, size_t length);
