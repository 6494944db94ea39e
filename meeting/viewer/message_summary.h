// One-line descriptions of VGP messages, for looking at recorded streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "ScreenData", "Palette", ...; "type 0x5A" for a type VGP does not define.
std::string vgpTypeName(uint8_t type);

// The type and what matters of the contents, e.g. "GatewayConfig 1024x768 24-bit" or
// "ScreenData 3 rects: 1 pixels-24 (1 compressed), 2 obscured". Reads only within `length`.
std::string summarizeVgpMessage(const uint8_t* message, size_t length);
