// The host's screen-data pipeline. On a periodic timer it brings its picture of the shared
// screen up to date, decides what the viewers must be told (areas no longer shared, newly
// obscured, newly hosted, changed), grabs and compresses the pixels of those areas and packs them
// into VGP_ScreenData messages sized from the connection's bandwidth. It announces the screen
// (VGP_GatewayConfig) and, for 8-bit output, the palette (VGP_Palette) before data that uses it.
// The platform-free parts: ScreenDataPacker packs the messages, OutputRegions keeps the regions,
// OutputTickDriver runs the ticks (paced by OutputTickPacing); this class wires them to the
// engine. The output format and palette are in hosting_output_regions.cpp.
// Application thread only, inside the engine's lock (its ticks arrive as posted timer messages).
#pragma once

#include <windows.h>

#include <cstdint>

#include "../regions/region.h"
#include "hosted_mouse_pointer.h"
#include "hosted_region_scanner.h"
#include "output_regions.h"
#include "output_tick_adapters.h"
#include "output_tick_driver.h"
#include "screen_data_packer.h"
#include "screen_services.h"

class HCHIInterface;
class OutboundQueue;

class HostingOutputManager : private PackPixels, private OutputRegionSource, private TickWork {
 public:
  // host: the hidden window and error reports; services: the regions and screen facts of the
  // engine around it; osVersion: the engine's platform code; source: where pixels come from
  // (borrowed; null: the display).
  HostingOutputManager(int bytesPerPixel, HCHIInterface& host, PeriodTimer& timer,
                       OutboundQueue& queue, ScreenServices& services, int osVersion,
                       ScreenSource* source = nullptr);
  ~HostingOutputManager() override;
  HostingOutputManager(const HostingOutputManager&) = delete;
  HostingOutputManager& operator=(const HostingOutputManager&) = delete;

  void notifyHostingStarted();
  void notifyHostingStopped();
  void notifyHostedRegionChanged();
  void notifyMouseInput(int x, int y);
  // Keyboard or mouse input went to the applications, the local user's or a viewer's injected
  // (click: a mouse button, at x, y in screen coordinates): a tick follows once they have
  // repainted, and its scan first compares where the input went at every line.
  void notifyInputForScan(bool click, int x, int y);
  void notifyBandwidthChange(int bandwidth);
  // The screen changed size or depth: new grab resources and a new gateway configuration.
  void notifyScreenConfigChange();
  // One tick; true when more is waiting to be sent.
  bool timerCallback();
  const TickPhases& tickPhases() const { return driver_.phases(); }
  static void HOMTimerCallback(void* data);
  static void HOMOneShotCallback(void* data);

  // For tests and the coordinator.
  int messageSize() const { return driver_.messageSize(); }
  int bandwidthMessageSize() const { return driver_.bandwidthMessageSize(); }
  int runningPeriod() const { return driver_.runningPeriod(); }
  int tickPeriod() const { return driver_.tickPeriod(); }
  int colourDepth() const { return colourDepth_; }
  bool compressing() const { return packer_.compressing(); }
  unsigned averageTickDuration() const { return driver_.pacing().averageTickDuration(); }
  bool isHostingActive() const { return hostingActive_; }
  bool anyPending() const { return regions_.anyPending(); }
  HostedRegionScanner& scanner() { return scanner_; }
  HostedMousePointer& mousePointer() { return mousePointer_; }
  // Lets the next tick run at once (tests drive ticks by hand).
  void forgetLastTick() { driver_.pacing().forgetLastTick(GetTickCount()); }

 private:
  static constexpr uint8_t kUnsentPaletteByte = 0xDC;  // the first comparison always differs
  // Error-report site: the screen's size or depth could not be read (the tick driver's timers
  // report 301 and 302).
  static constexpr int kSiteGrabResources = 303;

  // The "Client\HOM" settings, read once.
  struct Settings {
    int tickPeriod;
    int bufferSize;
    bool compress;
  };
  static Settings readSettings();

  void report(int site) override;
  // The tick's work (TickWork).
  bool hostingActive() const override { return hostingActive_; }
  void beginTick() override { scanner_.beginTick(); }
  // Asks the engine for changes of windows and tasks, then for the screen facts they may move.
  void checkForChanges() override;
  void prepareOutput() override;
  void refreshRegions() override;
  int packMessage(uint8_t* buffer, int messageSize) override;
  // What the regions are refreshed from (OutputRegionSource).
  void retrieveHostedRegion(Region* target) override { services_.retrieveHostedRegion(target); }
  void retrieveObscuredRegion(Region* target) override { services_.retrieveObscuredRegion(target); }
  void retrieveNoDrawRegion(Region* target) override { services_.retrieveNoDrawRegion(target); }
  int screenWidth() const override { return screenWidth_; }
  int screenHeight() const override { return screenHeight_; }
  const ReadableRegion& scanChanges(ReadableRegion* area) override;

  void refreshScreenFacts();
  bool updateScreenGrabResources(bool allowReduction);
  void sendGatewayConfig();
  bool detectPaletteChanges();
  void sendAnyPaletteChange();
  // The packer's pixels: grabs from the scanner's source, sending a changed palette first.
  void expectGrabs(const ScanRect& rect) override;
  bool grab(const ScanRect& rect, uint8_t* buffer) override;

  HCHIInterface& host_;
  OutboundQueue& queue_;
  ScreenServices& services_;
  const Settings settings_;
  OutputRegions regions_;
  OutboundTickQueue tickQueue_;
  PeriodTimerTick periodicTimer_;
  PeriodTimerTick oneShotTimer_;
  PlatformTickClock clock_;
  HostedRegionScanner scanner_;
  ScreenDataPacker packer_;
  int bytesPerPixel_;
  DibFormat format_;
  bool haveFormat_ = false;
  uint8_t paletteCopy_[256][4];
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int screenBits_ = 0;
  int colourDepth_;
  bool grabResourcesStale_ = true;
  int paletteEntryCount_ = 0;
  bool hostingActive_ = false;
  OutputTickDriver driver_;
  // The pointer tracker runs on its own timer from hosting start to stop.
  HostedMousePointer mousePointer_;
};

extern bool HOMExists;
