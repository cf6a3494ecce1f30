// The bits of the five service threads' event words. Posters OR bits into a word and wake its
// thread; the owner takes the whole word and runs the handlers of its table for the bits it took.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace grenn::events {

using base::Bit;

namespace background {
inline constexpr uint32_t kKickDm0 = Bit(0);  // bits 0-2: the host-ring pass of DM 0, 1, 2
inline constexpr uint32_t kKickDm1 = Bit(1);
inline constexpr uint32_t kKickDm2 = Bit(2);
inline constexpr uint32_t kKicks = kKickDm0 | kKickDm1 | kKickDm2;
inline constexpr uint32_t kPause = Bit(24);
inline constexpr uint32_t kResume = Bit(25);
inline constexpr uint32_t kSleepRequested = Bit(26);  // from the coprocessor's power callback
inline constexpr uint32_t kAwake = Bit(27);
inline constexpr uint32_t kPowerDownRequested = Bit(28);  // from the performance controller
inline constexpr uint32_t kDelayedPowerDown = Bit(29);    // from grenn_power's off-phase timer
inline constexpr uint32_t kProgress = Bit(30);            // the progress timer
inline constexpr uint32_t kWake = Bit(31);                // no handler: a bare wake-up
}  // namespace background

namespace interrupt {
inline constexpr uint32_t kTaEvents = Bit(0);
inline constexpr uint32_t kSchedule = Bit(3);  // a scheduling pass
inline constexpr uint32_t kPause = Bit(26);
inline constexpr uint32_t kResume = Bit(27);
inline constexpr uint32_t kPoweredUp = Bit(28);
inline constexpr uint32_t kPoweredDown = Bit(29);
inline constexpr uint32_t kStopForSleep = Bit(30);
inline constexpr uint32_t kGpuInterrupt = Bit(31);
}  // namespace interrupt

namespace power {
inline constexpr unsigned kStart = 0;
inline constexpr unsigned kPowerOn = 1;
inline constexpr unsigned kIdle = 2;
inline constexpr unsigned kEndOnPhase = 3;
inline constexpr unsigned kIdleAtStart = 4;
inline constexpr unsigned kHostKick = 5;
inline constexpr unsigned kPeriod = 6;
inline constexpr unsigned kOffPhaseEnd = 7;
inline constexpr unsigned kUpperState = 8;
inline constexpr unsigned kRelease = 9;
inline constexpr unsigned kPause = 10;
inline constexpr unsigned kLimiterAlarm = 11;
inline constexpr unsigned kEstimatorCopy = 12;
inline constexpr unsigned kEstimatorChanged = 13;
inline constexpr unsigned kStress = 14;
inline constexpr unsigned kResume = 15;
inline constexpr unsigned kIdleOther = 16;
inline constexpr unsigned kSocHot = 17;
inline constexpr unsigned kRearmAlarms = 21;
inline constexpr unsigned kTraceOnly = 22;
}  // namespace power

namespace sampler {
inline constexpr uint32_t kTick = Bit(0);
inline constexpr uint32_t kStop = Bit(1);
inline constexpr uint32_t kPause = Bit(2);
inline constexpr uint32_t kResume = Bit(3);
}  // namespace sampler

namespace recovery {
inline constexpr uint32_t kFault = Bit(0);
inline constexpr uint32_t kQuiesce = Bit(1);
}  // namespace recovery

}  // namespace grenn::events
