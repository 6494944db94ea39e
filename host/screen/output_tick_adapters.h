// The tick driver's surroundings on the platform: a slot of the engine's period timer, the
// outbound queue and the tick counts. Application thread only.
#pragma once

#include <windows.h>

#include "../timer/timer_registration.h"
#include "../transport/outbound_queue.h"
#include "hosting_contract.h"
#include "output_tick_driver.h"

// One timer slot on the hidden window, calling callback(argument) when it falls due.
class PeriodTimerTick final : public TickTimer {
 public:
  PeriodTimerTick(PeriodTimer& timer, HCHIInterface& host, TimerCallback callback, void* argument,
                  bool oneShot)
      : registration_(timer),
        host_(host),
        callback_(callback),
        argument_(argument),
        oneShot_(oneShot) {}
  bool start(int period) override {
    return registration_.start(host_.getHwnd(), period, callback_, argument_, oneShot_);
  }
  void stop() override { registration_.stop(); }
  void forget() override { registration_.forget(); }
  bool isActive() const override { return registration_.isActive(); }

 private:
  TimerRegistration registration_;
  HCHIInterface& host_;
  TimerCallback callback_;
  void* argument_;
  bool oneShot_;
};

class OutboundTickQueue final : public TickQueue {
 public:
  explicit OutboundTickQueue(OutboundQueue& queue) : queue_(queue) {}
  uint8_t* fetchVGPSendBuffer(int size, int* capacity, bool urgent) override {
    return queue_.fetchVGPSendBuffer(size, capacity, urgent);
  }
  void sendVGP(uint8_t** buffer, int length) override { queue_.sendVGP(buffer, length); }

 private:
  OutboundQueue& queue_;
};

class PlatformTickClock final : public TickClock {
 public:
  uint32_t now() override { return GetTickCount(); }
  double microseconds() override {
    static const double perSecond = [] {
      LARGE_INTEGER f;
      QueryPerformanceFrequency(&f);
      return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1e6 * static_cast<double>(t.QuadPart) / perSecond;
  }
};
