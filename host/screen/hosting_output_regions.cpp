// The output manager's picture of the screen: the output format and gateway configuration it
// announces, and the palette of 8-bit output. The regions are OutputRegions'.
#include <algorithm>
#include <cstring>

#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hosting_output_manager.h"

// ---- Output format, gateway configuration, palette ----

bool HostingOutputManager::updateScreenGrabResources(bool allowReduction) {
  // Cleared before the facts are checked, so a screen that cannot be read is reported once and not
  // at every tick until the next change notice.
  grabResourcesStale_ = false;
  const ScreenFacts facts = services_.retrieveScreenFacts();
  const int width = facts.width, height = facts.height, bits = facts.bitsPerPixel,
            requested = facts.colourMode;
  // Nothing has been altered yet, so a failure leaves the previous format and size in use.
  if (width <= 0 || height <= 0 || bits <= 0 || requested <= 0) return false;
  if (haveFormat_ && width == screenWidth_ && height == screenHeight_ && bits == screenBits_ &&
      requested == bytesPerPixel_) {
    return true;
  }
  screenWidth_ = width;
  screenHeight_ = height;
  screenBits_ = bits;
  bytesPerPixel_ = requested == 3 ? 3 : 1;
  // With an 8-bit screen and 3 bytes requested, a start uses 1 byte, depth 8 and 256 palette
  // entries; 24-bit output would triple the data without adding colours.
  if (allowReduction && bits <= 8 && requested == 3) bytesPerPixel_ = 1;
  colourDepth_ = 8 * bytesPerPixel_;
  paletteEntryCount_ = bytesPerPixel_ == 1 ? 256 : 0;
  // Forgets what was sent, so the palette goes out again after a new format.
  memset(paletteCopy_, kUnsentPaletteByte, sizeof(paletteCopy_));
  format_ = DibFormat::topDown(width, height, colourDepth_);
  haveFormat_ = true;
  return true;
}

void HostingOutputManager::sendGatewayConfig() {
  uint8_t* area =
      queue_.fetchVGPSendBuffer(static_cast<int>(kVgpGatewayConfigLength), nullptr, true);
  if (!area) return;
  size_t length =
      buildGatewayConfig(area, kVgpGatewayConfigLength, screenWidth_, screenHeight_, colourDepth_);
  queue_.sendVGP(&area, static_cast<int>(length));
}

bool HostingOutputManager::detectPaletteChanges() {
  if (colourDepth_ != 8 || !haveFormat_) return false;
  if (!scanner_.detectPaletteChanges(format_)) return false;
  // True makes prepareOutput resend the hosted region, because 8-bit pixels already sent are
  // indices into the old palette.
  sendAnyPaletteChange();
  return true;
}

void HostingOutputManager::sendAnyPaletteChange() {
  if (colourDepth_ != 8) return;
  // A biClrUsed of 0 means the full palette in a DIB header, hence the fallback to 256. With 16
  // colours, 64 bytes are compared.
  int n =
      format_.header.biClrUsed ? static_cast<int>(format_.header.biClrUsed) : paletteEntryCount_;
  n = std::clamp(n, 0, 256);
  if (memcmp(format_.colours, paletteCopy_, static_cast<size_t>(n) * 4) == 0) return;
  uint8_t* area = queue_.fetchVGPSendBuffer(static_cast<int>(kVgpPaletteLength), nullptr, true);
  if (!area) return;  // still different: tried again with the next grab
  memcpy(paletteCopy_, format_.colours, static_cast<size_t>(n) * 4);
  uint8_t entries[kVgpPaletteEntries][3];
  for (size_t i = 0; i < kVgpPaletteEntries; ++i) {
    // The platform's colour entries store blue first; the message wants red, green, blue.
    entries[i][0] = format_.colours[i].rgbRed;
    entries[i][1] = format_.colours[i].rgbGreen;
    entries[i][2] = format_.colours[i].rgbBlue;
  }
  queue_.sendVGP(&area, static_cast<int>(buildPalette(area, kVgpPaletteLength, entries)));
}
