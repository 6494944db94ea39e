/*
 * Spaces ticks by their average duration and picks timer periods and message sizes.
 */
#include "output_tick_pacing.h"

bool OutputTickPacing::begin(uint32_t now) {
  // Unsigned subtraction keeps the difference right when the count wraps.
  if (now - lastTickEnd_ <= averageTickDuration_) return false;
  tickStart_ = now;
  return true;
}

void OutputTickPacing::end(uint32_t now) {
  lastTickEnd_ = now;
  // Integer division rounds down: an average of 100 and a 132 ms tick give 3232 / 32 = 101.
  averageTickDuration_ = (31u * averageTickDuration_ + (now - tickStart_)) / 32u;
}

int OutputTickPacing::periodAfterQuietTick(bool idle, int runningPeriod, int tickPeriod) {
  if (idle && runningPeriod == tickPeriod) return kIdleSlowdown * tickPeriod;
  if (!idle && runningPeriod != tickPeriod) return tickPeriod;
  return 0;
}

int OutputTickPacing::messageSizeForBandwidth(int bandwidth, int bufferSize) {
  if (bandwidth < 2500) return 2048;
  if (bandwidth > 12799) return bufferSize;
  return 4096;
}
