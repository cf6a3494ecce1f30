// Register names of the PDM devices' blocks: the low-power PDM controller, its decimators, the
// clock generator's PDM clocks and the audio configuration block. The simulator's models take
// their offsets from here too.
#pragma once

#include <cstdint>
#include <utility>

#include "base/fourcc.h"

namespace lumo::pdm {

inline constexpr uint32_t kSourceOff = base::FourCc("off ");
inline constexpr uint32_t kSourceFast = base::FourCc("pll ");
inline constexpr uint32_t kSourceSlow = base::FourCc("xi0 ");
inline constexpr uint32_t kXioHz = 24'000'000;
inline constexpr uint32_t kRefFinalClk = 1;
inline constexpr uint32_t kXIOFinalClk = 0;
inline constexpr uint32_t kPmgrPdmcLpd = 29;  // `LUMO_PMGR_DEVICE_PDMC_LPD`
inline constexpr uint32_t kPmgrRefClock[2] = {80, 81};
inline constexpr uint32_t kBusy = 1u << 30;

// The PDM controller.
inline constexpr uint32_t kPdmcFifoSize = 0x04;
inline constexpr uint32_t kPdmcFifoMode = 0x08;
inline constexpr uint32_t kPdmcFifoEnable = 0x0C;
inline constexpr uint32_t kPdmcControl = 0x10;
inline constexpr uint32_t kPdmcChannels = 0x14;
inline constexpr uint32_t kPdmcStatus = 0x18;
inline constexpr uint32_t kPdmcFifoControl = 0x20;
inline constexpr uint32_t kPdmcReset = 0x24;
inline constexpr uint32_t kPdmcWatermarks = 0x84;
inline constexpr uint32_t kPdmcThreshold = 0x80;
inline constexpr uint32_t kPdmcClockReset = 0x110;
inline constexpr uint32_t kPdmcRunning = 1u << 28;

// Each decimator.
inline constexpr uint32_t kDecimatorGain = 0x00;
inline constexpr uint32_t kDecimatorStart = 0x04;
inline constexpr uint32_t kDecimatorMode = 0x08;
inline constexpr uint32_t kDecimatorStatus = 0x0C;
inline constexpr uint32_t kDecimatorReset = 0x10;
inline constexpr uint32_t kDecimatorStages = 0x14;
inline constexpr uint32_t kDecimatorCoefficients = 0x800;

// The clock generator.
inline constexpr uint32_t kSenseClock = 0x40038;
inline constexpr uint32_t kPdmcClock = 0x4032C;
inline constexpr uint32_t kRefClock[2] = {0x40030, 0x40034};
inline constexpr uint32_t kInputClock[2] = {0x40314, 0x40320};
inline constexpr uint32_t kClockDivider[2] = {0x40310, 0x4031C};
/// The final clocks, in the order in which they are written, with their bit of the output mask.
inline constexpr std::pair<uint32_t, uint32_t> kFinalClocks[] = {
    {3, 0x40344}, {0, 0x40330}, {1, 0x4034C}, {2, 0x40350}, {4, 0x40338}};

inline constexpr uint32_t kAudioCfgClock = 0x300;
inline constexpr uint32_t kAudioCfgValue = 0x304;

}  // namespace lumo::pdm
