// The records that enrik adds to the loader's parameter block. Each holds 32 bits.
#pragma once

#include "base/fourcc.h"

namespace enrik::abi::tag {

using base::FourCc;

inline constexpr uint32_t kHostDeviceBases = FourCc("KORD");
inline constexpr uint32_t kDockLevel = FourCc("DOCK");
inline constexpr uint32_t kPowerGating = FourCc("PWRG");
inline constexpr uint32_t kDramTelemetry = FourCc("NRGD");
inline constexpr uint32_t kPowerMonitor = FourCc("PMON");
inline constexpr uint32_t kPmuTelemetry = FourCc("PMUT");
inline constexpr uint32_t kSampler = FourCc("SMPL");
inline constexpr uint32_t kTraceCapacity = FourCc("TCAP");
inline constexpr uint32_t kAccessoryType = FourCc("TGPH");
inline constexpr uint32_t kBoardId = FourCc("BDID");
inline constexpr uint32_t kBattery = FourCc("PBAT");
inline constexpr uint32_t kNodeMask = FourCc("ANRG");
inline constexpr uint32_t kDeviceEnergy = FourCc("PNRB");
inline constexpr uint32_t kSamplingMask = FourCc("SMSK");  // all ones: the board's
inline constexpr uint32_t kCounterMask = FourCc("CMSK");   // likewise
inline constexpr uint32_t kStopOnLostRequest = FourCc("MSGQ");
/// Four characters, the first in the low byte, that unlock the PMU's test mode.
inline constexpr uint32_t kPmuAccessCode = FourCc("PMUK");

}  // namespace enrik::abi::tag
