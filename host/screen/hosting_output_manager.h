// The host's screen-data pipeline. On a periodic timer it brings its picture of the shared
// screen up to date, decides what the viewers must be told (areas no longer shared, newly
// obscured, newly hosted, changed), grabs and compresses the pixels of those areas and packs them
// into VGP_ScreenData messages sized from the connection's bandwidth. It announces the screen
// (VGP_GatewayConfig) and, for 8-bit output, the palette (VGP_Palette) before data that uses it.
// The platform-free parts: ScreenDataPacker packs the messages, OutputTickPacing spaces the ticks;
// the region bookkeeping is in hosting_output_regions.cpp, the tick driver here.
// Application thread only, inside the engine's lock (its ticks arrive as posted timer messages).
#pragma once

#include <windows.h>

#include <cstdint>

#include "../regions/region.h"
#include "../timer/timer_registration.h"
#include "hosted_mouse_pointer.h"
#include "hosted_region_scanner.h"
#include "output_tick_pacing.h"
#include "screen_data_packer.h"
#include "screen_services.h"

// Where the ticks' time went, summed since the manager was made (microseconds): the
// coordinator's change checks, refreshing the regions (the scan included), grabs for sending and
// compression. For benchmarks and profiling.
struct TickPhases {
  uint64_t ticks = 0;
  uint64_t messages = 0;
  double tickUs = 0;
  double checkUs = 0;
  double regionsUs = 0;
  double grabUs = 0;
  double compressUs = 0;
};

class HCHIInterface;
class OutboundQueue;

class HostingOutputManager : private PackPixels {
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
  const TickPhases& tickPhases() const { return phases_; }
  static void HOMTimerCallback(void* data);

  // For tests and the coordinator.
  int messageSize() const { return messageSize_; }
  int bandwidthMessageSize() const { return bandwidthMessageSize_; }
  int runningPeriod() const { return runningPeriod_; }
  int tickPeriod() const { return tickPeriod_; }
  int colourDepth() const { return colourDepth_; }
  bool compressing() const { return packer_.compressing(); }
  unsigned averageTickDuration() const { return pacing_.averageTickDuration(); }
  bool isHostingActive() const { return hostingActive_; }
  bool anyPending() const;
  HostedRegionScanner& scanner() { return scanner_; }
  HostedMousePointer& mousePointer() { return mousePointer_; }
  // Lets the next tick run at once (tests drive ticks by hand).
  void forgetLastTick() { pacing_.forgetLastTick(GetTickCount()); }

 private:
  static constexpr uint8_t kUnsentPaletteByte = 0xDC;  // the first comparison always differs

  void startPeriodicTimer(int period);
  void stopPeriodicTimer();
  void startOneShotTimer(int delay);
  void report(int site);
  // Asks the engine for changes of windows and tasks, then for the screen facts they may move.
  void checkForChanges();
  void refreshScreenFacts();
  bool updateScreenGrabResources(bool allowReduction);
  void sendGatewayConfig();
  bool detectPaletteChanges();
  void sendAnyPaletteChange();
  void refreshRegions();
  void refreshHostedRegion();
  void refreshObscuredRegion();
  void emptyRegions();
  // After a change of the screen while shared: the viewers' whole picture is sent again.
  void startOver();
  // Packs one message into buffer; returns its length (0 when it got no entry).
  int packMessage(uint8_t* buffer);
  // The packer's pixels: grabs from the scanner's source, sending a changed palette first.
  void expectGrabs(const ScanRect& rect) override;
  bool grab(const ScanRect& rect, uint8_t* buffer) override;
  bool hostedRegionCheckSkipped() const;

  HCHIInterface& host_;
  OutboundQueue& queue_;
  ScreenServices& services_;
  Region hosted_;
  Region obscured_;
  Region offScreen_;
  Region notShared_;
  bool notSharedPending_ = false;
  Region newlyHosted_;
  bool newlyHostedPending_ = false;
  Region newlyObscured_;
  bool newlyObscuredPending_ = false;
  Region changed_;
  bool changedPending_ = false;
  Region stillHosted_;

  bool hostedRegionChanged_ = false;
  int tickPeriod_ = 80;
  int runningPeriod_ = 0;
  TimerRegistration periodicTimer_;
  TimerRegistration oneShotTimer_;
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
  int messageSize_ = 0;
  TickPhases phases_;
  int bandwidthMessageSize_ = 0;
  int bufferSize_ = 32756;
  bool grabResourcesStale_ = true;
  int paletteEntryCount_ = 0;
  OutputTickPacing pacing_{GetTickCount()};
  bool hostingActive_ = false;
  bool skipHostedCheck_ = false;
  // The pointer tracker runs on its own timer from hosting start to stop.
  HostedMousePointer mousePointer_;
};

extern bool HOMExists;
