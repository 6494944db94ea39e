/*
 * Sends the viewers the shared screen's changes, tick by tick. A tick takes a buffer from the
 * queue, looks for changes, brings the regions up to date and packs them into messages until
 * nothing is pending or no buffer is left. The four regions with their pending flags are the
 * backlog: packing takes rectangles out, and what doesn't fit goes back in for a later message.
 * Notifications mark state as stale or start timers; the packing itself happens inside
 * timerCallback.
 */
#include "hosting_output_manager.h"

#include <algorithm>
#include <cstring>

#include "../transport/outbound_queue.h"
#include "../vgp/vgp_messages.h"
#include "hosting_contract.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "vgp_codec.h"

// Cleared by the destructor, so a timer message that arrives late is turned away before its
// pointer is used.
bool HOMExists = false;

namespace {

constexpr int kMaxMessage = static_cast<int>(kVgpLargeBufferSize);
constexpr int kSmallRest = 200;   // a message with this little room left is closed
constexpr int kRestFraction = 7;  // ... or with less than a seventh of it left
constexpr int kIdleSlowdown = 5;  // the timer runs this many times slower with nothing hosted
constexpr int kMouseTickMs = 50;

constexpr char kModuleText[] = "HostingOutputManager";
// Error-report sites of this class.
constexpr int kSitePeriodicTimer = 301;  // every timer slot taken: no periodic tick
constexpr int kSiteOneShotTimer = 302;
constexpr int kSiteGrabResources = 303;  // the screen's size or depth could not be read

bool processingCallback = false;

// Writes the high byte first: 1360 becomes 05 50. Negative values become 0, and above 65535 just
// the low 16 bits remain, so callers must check lengths beforehand.
void putBig16(uint8_t* p, int value) {
  uint16_t v = value > 0 ? static_cast<uint16_t>(value) : 0;
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

namespace {

double microseconds() {
  // The counter's frequency is fixed while the system runs, so it is asked for once.
  static const double perSecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1e6 * static_cast<double>(t.QuadPart) / perSecond;
}

// Adds the time from its making to its end to a phase's sum.
class PhaseTimer {
 public:
  explicit PhaseTimer(double& sum) : sum_(sum), start_(microseconds()) {}
  ~PhaseTimer() { sum_ += microseconds() - start_; }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  double& sum_;
  double start_;
};

}  // namespace

HostingOutputManager::HostingOutputManager(int bytesPerPixel, HCHIInterface& host,
                                           PeriodTimer& timer, OutboundQueue& queue,
                                           ScreenServices& services, int osVersion,
                                           ScreenSource* source)
    : host_(host),
      queue_(queue),
      services_(services),
      periodicTimer_(timer),
      oneShotTimer_(timer),
      scanner_(&host, source),
      bytesPerPixel_(bytesPerPixel),
      colourDepth_(8 * bytesPerPixel),
      mousePointer_(host, timer, queue, services, osVersion) {
  int compress = HOM_DEFAULT_COMPRESS;
  COM_ReadRegistryInt32(HOM_REG_SECTION, HOM_REG_TIME_ENTRY, HOM_DEFAULT_TIME, &tickPeriod_);
  COM_ReadRegistryInt32(HOM_REG_SECTION, HOM_REG_BUFFER_ENTRY, HOM_DEFAULT_BUFFER, &bufferSize_);
  COM_ReadRegistryBool(HOM_REG_SECTION, HOM_REG_COMPRESS_ENTRY, HOM_DEFAULT_COMPRESS, &compress);
  // Settings are outside input: a period below 1 ms or a buffer outside the message area would
  // stall or overflow the pipeline.
  tickPeriod_ = std::clamp(tickPeriod_, 1, 60000);
  bufferSize_ = std::clamp(bufferSize_, 64, kMaxMessage);
  compress_ = compress != 0;
  // One grab buffer of "Buffer" bytes always: uncompressed data goes straight into the message,
  // but the grab delivers rows padded to 4 bytes, which are moved together afterwards.
  grabBuffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize_) + 4]);
  if (compress_) {
    positions_.reset(new (std::nothrow)
                         uint16_t[static_cast<size_t>(VGP::entryCapacity(bufferSize_))]);
    kinds_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(VGP::entryCapacity(bufferSize_))]);
    // If an array can't be had, sending goes on uncompressed. A missing grab buffer is caught
    // later by grabScreenVGPData, which then fails.
    if (!positions_ || !kinds_ || !grabBuffer_) {
      compress_ = false;
      positions_.reset();
      kinds_.reset();
    }
  }
  memset(paletteCopy_, kUnsentPaletteByte, sizeof(paletteCopy_));
  lastTickEnd_ = GetTickCount();
  // Japanese-locale platforms send a message even when the hosted region changed while packing.
  char language[8] = {};
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  bool major5 = GetVersionExA(&version) && version.dwMajorVersion >= 5;
#pragma GCC diagnostic pop
  skipHostedCheck_ =
      major5 && GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, language, sizeof(language)) &&
      strcmp(language, "0411") == 0;
  HOMExists = true;
}

HostingOutputManager::~HostingOutputManager() {
  HOMExists = false;
}

// ---- Notifications ----

void HostingOutputManager::notifyHostingStarted() {
  // The facts go to the scanner before the resources are rebuilt, because the copy's size and
  // depth come from them. The periodic timer isn't started here but by notifyHostedRegionChanged.
  if (grabResourcesStale_) {
    refreshScreenFacts();
    if (!updateScreenGrabResources(true)) report(kSiteGrabResources);
    sendGatewayConfig();
  }
  hostingActive_ = true;
  mousePointer_.notifyHostingStarted();
}

void HostingOutputManager::notifyHostingStopped() {
  hostingActive_ = false;
  mousePointer_.notifyHostingStopped();
  stopPeriodicTimer();
  emptyRegions();
  // A width of 0 means that no screen is announced; timerCallback tests this when the
  // configuration changes.
  screenWidth_ = 0;
  screenHeight_ = 0;
  sendGatewayConfig();
  grabResourcesStale_ = true;
}

void HostingOutputManager::notifyHostedRegionChanged() {
  hostedRegionChanged_ = true;
  mousePointer_.notifyHostedRegionChanged();
  if (!hostingActive_) return;
  // Asks for a tick soon, with the delay growing with the load: at an average tick of 40 ms it is
  // 40 / 5 + 10 = 18 ms.
  startOneShotTimer(static_cast<int>(averageTickDuration_ / 5 + 10));
  startPeriodicTimer(tickPeriod_);
}

void HostingOutputManager::notifyMouseInput(int, int) {
  mousePointer_.setLastClickTime();
  startOneShotTimer(kMouseTickMs);
}

// Slower links get smaller messages: 2048 bytes below 2500, 4096 from 2500 to 12799, and the full
// "Buffer" size above. A tick under way keeps its size, as messageSize_ is set at its start.
void HostingOutputManager::notifyBandwidthChange(int bandwidth) {
  if (bandwidth < 2500) {
    bandwidthMessageSize_ = 2048;
  } else if (bandwidth > 12799) {
    bandwidthMessageSize_ = bufferSize_;
  } else {
    bandwidthMessageSize_ = 4096;
  }
}

void HostingOutputManager::notifyScreenConfigChange() {
  grabResourcesStale_ = true;
  scanner_.markResourcesStale();
}

// Does nothing while the timer runs, so changing the period takes a stop first. runningPeriod_
// tells timerCallback which speed is in use.
void HostingOutputManager::startPeriodicTimer(int period) {
  if (periodicTimer_.isActive()) return;
  runningPeriod_ = period;
  if (!periodicTimer_.start(host_.getHwnd(), period, HOMTimerCallback, this, false)) {
    report(kSitePeriodicTimer);
  }
}

void HostingOutputManager::stopPeriodicTimer() {
  periodicTimer_.stop();
}

void HostingOutputManager::startOneShotTimer(int delay) {
  // A pending one-shot keeps its time, so a stream of notifications can't push the tick further
  // and further away.
  if (oneShotTimer_.isActive()) return;
  if (!oneShotTimer_.start(host_.getHwnd(), delay, HOMTimerCallback, this, true)) {
    report(kSiteOneShotTimer);
  }
}

void HostingOutputManager::report(int site) {
  host_.setHCError(static_cast<int>(GetLastError()), kModuleText, site);
}

void HostingOutputManager::refreshScreenFacts() {
  scanner_.setScreenFacts(services_.retrieveScreenFacts());
}

void HostingOutputManager::checkForChanges() {
  PhaseTimer timer(phases_.checkUs);
  services_.checkForChanges();
  refreshScreenFacts();
}

bool HostingOutputManager::anyPending() const {
  return notSharedPending_ || newlyHostedPending_ || newlyObscuredPending_ || changedPending_;
}

// ---- The tick ----

void HostingOutputManager::HOMTimerCallback(void* data) {
  if (!HOMExists || processingCallback || !data) return;
  processingCallback = true;
  auto* manager = static_cast<HostingOutputManager*>(data);
  // Hosting may stop during a tick, so it is tested before each round. The pacing test in
  // timerCallback normally ends the loop: right after a tick hardly any time has passed, and the
  // remaining work waits for a later timer.
  while (manager->hostingActive_ && manager->timerCallback()) {
  }
  processingCallback = false;
}

// One tick; returns true when work is left over. Without a buffer it doesn't look at the screen at
// all, and the pending regions stay as they are.
bool HostingOutputManager::timerCallback() {
  DWORD now = GetTickCount();
  // Rests for longer than an average tick takes, leaving the thread time for other work. With an
  // average of 30 ms and a last end at 1000, a call at 1030 is refused and one at 1031 runs.
  if (now - lastTickEnd_ <= averageTickDuration_) return false;
  tickStart_ = now;
  PhaseTimer tickTimer(phases_.tickUs);
  ++phases_.ticks;
  bool more = false;
  messageSize_ = std::min(bandwidthMessageSize_, kMaxMessage);
  int capacity = 0;
  uint8_t* buffer =
      messageSize_ > 0 ? queue_.fetchVGPSendBuffer(messageSize_, &capacity, false) : nullptr;
  if (buffer) {
    messageSize_ = std::min(messageSize_, capacity);
    scanner_.beginTick();
    checkForChanges();
    if (grabResourcesStale_) {
      const bool announced = screenWidth_ > 0;  // the screen changed while shared
      if (!updateScreenGrabResources(false)) report(kSiteGrabResources);
      sendGatewayConfig();
      if (announced) startOver();
    }
    if (detectPaletteChanges()) {
      // With a new palette the same pixel values mean other colours, so the whole hosted region
      // counts as changed.
      changed_.setToRect(0, 0, 0, 0);
      hosted_.addTo(&changed_);
      changedPending_ = true;
    }
    {
      PhaseTimer timer(phases_.regionsUs);
      refreshRegions();
    }
    while (buffer) {
      // Aside, so a message packed from a region that changed meanwhile can be taken back.
      Region notShared(&notShared_), newlyObscured(&newlyObscured_), newlyHosted(&newlyHosted_),
          changed(&changed_);
      // Packing clears and sets these flags as it goes, so they are saved along with the regions.
      bool flags[4] = {notSharedPending_, newlyObscuredPending_, newlyHostedPending_,
                       changedPending_};
      int length = packMessage(buffer);
      if (length == 0) {
        queue_.sendVGP(&buffer, 0);
        break;
      }
      // Looks again after the pixels were grabbed: if the hosted region changed meanwhile, the
      // message may show what no longer belongs in it. It is then given up with length 0, and
      // regions and flags are put back so that no area is lost.
      checkForChanges();
      if (hostedRegionChanged_ && !skipHostedCheck_) {
        for (auto [target, saved] :
             {std::pair{&notShared_, &notShared}, std::pair{&newlyObscured_, &newlyObscured},
              std::pair{&newlyHosted_, &newlyHosted}, std::pair{&changed_, &changed}}) {
          target->setToRect(0, 0, 0, 0);
          saved->addTo(target);
        }
        notSharedPending_ = flags[0];
        newlyObscuredPending_ = flags[1];
        newlyHostedPending_ = flags[2];
        changedPending_ = flags[3];
        queue_.sendVGP(&buffer, 0);
        break;
      }
      queue_.sendVGP(&buffer, length);
      ++phases_.messages;
      if (!anyPending()) break;
      buffer = queue_.fetchVGPSendBuffer(messageSize_, &capacity, true);
      if (buffer) messageSize_ = std::min(messageSize_, capacity);
    }
    if (hostedRegionChanged_ || anyPending()) {
      more = true;
    } else {
      // With nothing hosted or obscured the timer slows down, from 100 ms to 500 for example, and
      // returns to full speed once there is something to show.
      bool idle = hosted_.isEmpty() && obscured_.isEmpty();
      if (idle && runningPeriod_ == tickPeriod_) {
        stopPeriodicTimer();
        startPeriodicTimer(kIdleSlowdown * tickPeriod_);
      } else if (!idle && runningPeriod_ != tickPeriod_) {
        stopPeriodicTimer();
        startPeriodicTimer(tickPeriod_);
      }
    }
  }
  oneShotTimer_.forget();
  DWORD end = GetTickCount();
  lastTickEnd_ = end;
  // A running average in which the newest tick weighs 1/32: an average of 20 and a tick of 84 ms
  // give (620 + 84) / 32 = 22.
  averageTickDuration_ = (31u * averageTickDuration_ + (end - tickStart_)) / 32u;
  return more;
}

// Fills one message and returns its length, or 0 if no rectangle went in. The areas without pixels
// come first, being small. Each packBitmap call moves write and space on for the next, and the
// count is filled in last, once it is known.
int HostingOutputManager::packMessage(uint8_t* buffer) {
  buffer[0] = VGP_SCREEN_DATA;
  buffer[1] = buffer[2] = 0;
  uint8_t* write = buffer + kVgpScreenDataHeaderLength;
  int space = messageSize_ - static_cast<int>(kVgpScreenDataHeaderLength);
  uint8_t pixels = colourDepth_ == 8 ? VGP_SCREEN_PIXELS_8 : VGP_SCREEN_PIXELS_24;
  int count = 0;
  count += packBitmap(notShared_, VGP_SCREEN_NOT_SHARED, notSharedPending_, write, space);
  count += packBitmap(newlyObscured_, VGP_SCREEN_OBSCURED, newlyObscuredPending_, write, space);
  count += packBitmap(newlyHosted_, pixels, newlyHostedPending_, write, space);
  count += packBitmap(changed_, pixels, changedPending_, write, space);
  putBig16(buffer + 1, count);
  return count == 0 ? 0 : messageSize_ - space;
}

// Moves rectangles from the region into the message and returns how many entries it wrote. pending
// is set again as soon as a rectangle doesn't fit whole. The outer loop takes up rests that were
// put back, and ends when a round used no space, as it would otherwise repeat forever.
int HostingOutputManager::packBitmap(Region& region, uint8_t kind, bool& pending, uint8_t*& write,
                                     int& space) {
  if (!pending) return 0;
  pending = false;
  int count = 0;
  while (!region.isEmpty()) {
    int spaceBefore = space;
    XRect rect;
    if (!region.removeRectFirst(&rect)) break;
    bool stop = false;
    do {
      bool whole = kind == VGP_SCREEN_PIXELS_8 || kind == VGP_SCREEN_PIXELS_24
                       ? addVGPRectOptional(rect, region, kind, write, space, count)
                       : addVGPRect(rect, region, kind, write, space, count);
      if (!whole) {
        pending = true;
        // Closes the message when little room is left. Of 4096 bytes, 586 free still go on (4096 /
        // 586 = 6) and 585 do not (7). The first test also keeps 0 out of the division.
        if (space <= kSmallRest || space == 0 || messageSize_ / space >= kRestFraction) {
          stop = true;
          break;
        }
      }
    } while (region.removeRectNext(&rect));
    region.removeRectEnd();
    if (stop || space == spaceBefore) break;
  }
  return count;
}

// Writes left, top, width and height as 16-bit values and the kind at offset 8. Without room the
// rectangle returns to the region, so nothing is lost.
bool HostingOutputManager::addVGPRect(const XRect& rect, Region& region, uint8_t kind,
                                      uint8_t*& write, int& space, int& count) {
  if (space < static_cast<int>(kVgpRectLength)) {
    region.addXRect(rect.left, rect.top, rect.right, rect.bottom);
    return false;
  }
  putBig16(write, rect.left);
  putBig16(write + 2, rect.top);
  putBig16(write + 4, rect.right - rect.left);
  putBig16(write + 6, rect.bottom - rect.top);
  write[8] = kind;
  write += kVgpRectLength;
  space -= static_cast<int>(kVgpRectLength);
  count += 1;
  return true;
}

// Sends as many rows from the top of the rectangle as fit, with their pixels. Returns true when
// the whole rectangle went out; otherwise the remainder is back in the region.
bool HostingOutputManager::addVGPRectOptional(const XRect& rect, Region& region, uint8_t kind,
                                              uint8_t*& write, int& space, int& count) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  int room = space - static_cast<int>(kVgpPixelRectHeader) - (compress_ ? 4 : 0);
  // Grabbed rows are padded to 4 bytes: 101 pixels of 3 bytes take 304, not 303.
  const int grabRow = (bytesPerPixel_ * width + 3) & ~3;
  // A row wider than even an empty message can hold (24-bit rows over 1360 pixels in 4 KB
  // messages, over 676 in 2 KB ones) would never be sent: such a rectangle goes out as strips,
  // the rest staying in the region. A strip is narrow enough for several rows to fit, so that a
  // message carries more than one row of it.
  constexpr int kRowsPerStrip = 8;
  const int emptyRoom = messageSize_ - static_cast<int>(kVgpScreenDataHeaderLength) -
                        static_cast<int>(kVgpPixelRectHeader) - (compress_ ? 4 : 0);
  // With 4080 bytes of room and 24-bit pixels, 4080 / 24 = 170 is rounded down to 168 pixels, so 8
  // rows take 4032 bytes. A multiple of 4 pixels also needs no row padding.
  const int widestStrip = (emptyRoom / (kRowsPerStrip * bytesPerPixel_)) & ~3;
  if (grabRow > emptyRoom && widestStrip >= 4 && width > widestStrip) {
    XRect strip(rect.left, rect.top, rect.left + widestStrip, rect.bottom);
    region.addXRect(strip.right, rect.top, rect.right, rect.bottom);
    // Goes one level deep: the strip is no wider than widestStrip, so the test above fails for it.
    addVGPRectOptional(strip, region, kind, write, space, count);
    return false;  // the rest is back in the region
  }
  // Whole rows only: a room of 4000 and rows of 304 give 13, and a rectangle 50 rows high leaves
  // 37 for later.
  int rows = room < 1 || grabRow <= 0 ? 0 : std::min(height, room / grabRow);
  // The grab buffer holds at most "Buffer" bytes of padded rows.
  if (grabRow > 0) rows = std::min(rows, bufferSize_ / grabRow);
  XRect rest = rect;
  if (rows > 0) {
    XRect part(rect.left, rect.top, rect.right, rect.top + rows);
    rest.top = part.bottom;
    scanner_.expectGrabs(rect);
    // The entry is written before its pixels are known to be available; these values allow it to
    // be taken back.
    uint8_t* entry = write;
    int spaceBefore = space, countBefore = count;
    addVGPRect(part, region, kind, write, space, count);
    // Leaves three bytes for the compression flag and the 16-bit data length, filled in once the
    // length is known.
    uint8_t* data = write + 3;
    int dataLength = 0;
    bool grabbed = false;
    const int rawLength = bytesPerPixel_ * width * rows;
    if (compress_) {
      grabbed = grabScreenVGPData(part, grabBuffer_.get());
      if (grabbed) {
        PhaseTimer timer(phases_.compressUs);
        dataLength = bytesPerPixel_ == 1 ? VGP::compress(grabBuffer_.get(), rawLength, data,
                                                         positions_.get(), kinds_.get())
                                         : VGP::compress24(grabBuffer_.get(), rawLength, data,
                                                           positions_.get(), kinds_.get());
        // The length must fit its 16-bit field; anything else counts as a failed grab.
        grabbed = dataLength > 0 && dataLength <= 0xFFFF;
      }
    } else {
      grabbed = grabScreenVGPData(part, grabBuffer_.get());
      if (grabbed) {
        memcpy(data, grabBuffer_.get(), static_cast<size_t>(rawLength));
        dataLength = rawLength;
      }
    }
    if (grabbed) {
      write[0] = compress_ ? 1 : 0;
      putBig16(write + 1, dataLength);
      write += 3 + dataLength;
      space -= 3 + dataLength;
    } else {
      // Without pixels the entry is withdrawn and the full rectangle returns to the region, to be
      // tried again.
      write = entry;
      space = spaceBefore;
      count = countBefore;
      rest = rect;
    }
    // Compressed rows often take less than the room they were counted for, so the remaining rows
    // try for the space left. Uncompressed, the row count already used up what fits.
    if (grabbed && compress_ && rest.top < rest.bottom && space > kSmallRest &&
        messageSize_ / space < kRestFraction) {
      return addVGPRectOptional(rest, region, kind, write, space, count);
    }
  }
  if (rest.top >= rest.bottom) return true;
  region.addXRect(rest.left, rest.top, rest.right, rest.bottom);
  return false;
}

// Fills buffer with the rectangle's pixels, rows closed up without padding. The caller limits the
// rows so that their padded size fits the buffer.
bool HostingOutputManager::grabScreenVGPData(const XRect& rect, uint8_t* buffer) {
  if (!haveFormat_ || !buffer) return false;
  PhaseTimer timer(phases_.grabUs);
  if (!scanner_.grabDIBToSend(rect, format_, buffer)) return false;
  sendAnyPaletteChange();
  const int width = rect.right - rect.left;
  const int rows = rect.bottom - rect.top;
  const int rowSize = bytesPerPixel_ * width;
  const int padded = (rowSize + 3) & ~3;
  if (padded != rowSize) {
    // Row 0 is already in place. At 303 bytes padded to 304, row 1 moves from 304 to 303 and row 2
    // from 608 to 606. Source and target overlap, hence memmove, and going upwards never
    // overwrites a row that is still to be moved.
    for (int row = 1; row < rows; ++row) {
      memmove(buffer + static_cast<size_t>(row) * rowSize,
              buffer + static_cast<size_t>(row) * padded, static_cast<size_t>(rowSize));
    }
  }
  return true;
}
