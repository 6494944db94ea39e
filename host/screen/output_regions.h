// The output manager's picture of the shared screen: the hosted and obscured regions as last
// taken from the engine, and the four areas still to be told to the viewers (no longer shared,
// newly obscured, newly hosted, changed), each with a flag that says it may hold news. Every
// tick refreshes them from what the engine and the scanner report. Platform-free (Region runs on
// the banded engine natively); application thread only, inside the engine's lock.
#pragma once

#include "../regions/region.h"

// What the bookkeeping reads of the engine around it.
class OutputRegionSource {
 public:
  virtual ~OutputRegionSource() = default;
  // Copies of the engine's regions into target (which holds nothing beforehand).
  virtual void retrieveHostedRegion(Region* target) = 0;
  virtual void retrieveObscuredRegion(Region* target) = 0;
  virtual void retrieveNoDrawRegion(Region* target) = 0;
  // The screen the viewers were told of: (0, 0) to (width, height).
  virtual int screenWidth() const = 0;
  virtual int screenHeight() const = 0;
  // Scans area for pixels that differ from what the viewers were sent; the result holds what
  // changed, and stays valid until the next scan.
  virtual const ReadableRegion& scanChanges(ReadableRegion* area) = 0;
};

class OutputRegions {
 public:
  // The four areas in the order a message is packed from them.
  enum Area { kNotShared, kNewlyObscured, kNewlyHosted, kChanged, kAreaCount };

  // A copy of the four areas and their flags, to put back when a message packed from them must
  // not go out.
  class PendingCopy {
   public:
    explicit PendingCopy(const OutputRegions& regions);

   private:
    friend class OutputRegions;
    Region areas_[kAreaCount];
    bool pending_[kAreaCount];
  };

  // sendDespiteHostedChange: the platform keeps a message packed while the hosted region changed
  // (the Japanese-locale platforms do).
  explicit OutputRegions(bool sendDespiteHostedChange = false)
      : sendDespiteHostedChange_(sendDespiteHostedChange) {}
  OutputRegions(const OutputRegions&) = delete;
  OutputRegions& operator=(const OutputRegions&) = delete;

  // The engine's hosted region may have changed: the next refresh takes it anew.
  void markHostedRegionChanged() { hostedRegionChanged_ = true; }
  bool hostedRegionChanged() const { return hostedRegionChanged_; }

  // Brings the regions up to date: the hosted and obscured regions (when marked changed), then
  // the scanner's changes within what stays hosted.
  void refresh(OutputRegionSource& source);
  // The palette changed: the whole hosted region is sent again.
  void resendHosted();
  // Empties every region and clears the areas' flags (a hosted change mark stays).
  void empty();
  // After a change of the screen while shared: nothing pending for the old screen is sent, the
  // next refresh finds everything hosted and obscured new, and the rest of the new screen goes
  // out as not shared.
  void startOver(int screenWidth, int screenHeight);

  // After a message was packed: true when it must not go out because the hosted region changed
  // meanwhile; the four areas and flags are then put back as they were in saved.
  bool takeBackIfHostedChanged(const PendingCopy& saved);

  bool anyPending() const;
  // Nothing hosted and nothing obscured: the manager's timer may slow down.
  bool idle() const { return hosted_.isEmpty() && obscured_.isEmpty(); }
  Region& area(Area a) { return areas_[a]; }
  const Region& area(Area a) const { return areas_[a]; }
  // The flag of an area; the packer clears and sets it as it drains the area.
  bool& pending(Area a) { return pending_[a]; }
  bool pending(Area a) const { return pending_[a]; }
  const Region& hosted() const { return hosted_; }
  const Region& obscured() const { return obscured_; }
  const Region& offScreen() const { return offScreen_; }
  const Region& stillHosted() const { return stillHosted_; }

 private:
  void refreshHostedRegion(OutputRegionSource& source);
  void refreshObscuredRegion(OutputRegionSource& source);

  Region hosted_;
  Region obscured_;
  Region offScreen_;
  Region stillHosted_;
  Region areas_[kAreaCount];
  bool pending_[kAreaCount] = {};
  bool hostedRegionChanged_ = false;
  bool sendDespiteHostedChange_;
};
