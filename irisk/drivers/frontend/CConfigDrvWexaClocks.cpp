// The top-level driver's time-stamp timer and time code, the sensor clocks, the sensor interfaces'
// queue chains and latency tolerances, the bandwidth overrides and the AXI error registers.

#include "base/arithmetic.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/top_level_registers.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace top_level;

namespace {

/// Reads an error register and writes the value back, which clears the bits it reports.
uint32_t TakeError(base::RegisterBlock registers, base::Register32 reg) {
  const uint32_t value = registers.Read(reg);
  // Only the bits just read are written back, so an error that rises between the two accesses
  // stays set for the next call.
  registers.Write(reg, value);
  return value;
}

/// Bit 31 and bits 16-22 for one half, bit 15 and bits 0-6 for the other; the rest are kept.
void OverrideWrite(base::Register32 reg, bool lowOn, uint8_t low, bool highOn, uint8_t high) {
  const base::RegisterBlock system(isp_system::kBase);
  // Each value is cut to 7 bits and written even when its switch is off. With `lowOn` true, `low`
  // 0x20 and the other half off and zero, the bits added to the kept ones are 0x8020.
  const uint32_t value = (system.Read(reg) & isp_system::kOverrideKept) | (highOn ? 1u << 31 : 0) |
                         (uint32_t{high} & 0x7F) << 16 | (lowOn ? 1u << 15 : 0) |
                         (uint32_t{low} & 0x7F);
  system.Write(reg, value);
}

base::RegisterBlock SensorInterface(uint64_t base, uint32_t index, eRegisterBank bank) {
  VRM_ASSERT_TEXT(index < kSensorInterfaces, "sensor interface beyond the block");
  VRM_ASSERT_TEXT(bank == kRegisterBank0 || bank == kRegisterBank1, "no such register bank");
  // Both asserts come first because the address is plain arithmetic: a bad bank or index would
  // land in some other block's registers.
  return base::RegisterBlock(base + bank * kRegisterBankStride + index * kSensorInterfaceStride);
}

}  // namespace

// Enable and divider change in a single write, so the timer never runs with the new enable and the
// old divider. The register's other bits are kept.
void CConfigDrvWexa::TimerConfig(bool enable, uint8_t divider) {
  const uint32_t value = Registers().Read(kTimestampTimer);
  Registers().Write(kTimestampTimer,
                    kTimestampDivider.Set(kTimestampEnable.Set(value, enable ? 1 : 0), divider));
}

void CConfigDrvWexa::TimeCodeGet(uint32_t* low, uint32_t* high) const {
  *low = Registers().Read(kTimeCodeLow);
  *high = Registers().Read(kTimeCodeHigh);
  // Both halves are already stored at this point, so an unexpected divider is logged but doesn't
  // withhold the time code.
  const uint32_t divider = Registers().Read(kTimestampTimer, kTimestampDivider);
  if (divider != kTimestampDividerUsual) {
    VRM_ERROR("Isp TimerConfig invalid! %x", divider);
  }
}

uint32_t CConfigDrvWexa::IspTimestampFrequency() {
  // The divider is a power of two: 1 halves the time base and 3 leaves an eighth of it. It is read
  // from the register, so the result follows the last TimerConfig.
  return kTimebaseHz >> Registers().Read(kTimestampTimer, kTimestampDivider);
}

// The divider field stays as it is, so IspTimestampFrequency gives the same answer with the timer
// stopped.
void CConfigDrvWexa::IspClockOff() { Registers().Update(kTimestampTimer, kTimestampEnable, 0); }

uint32_t CConfigDrvWexa::ClockToMicroSecondConvert(uint32_t ticks) {
  const float nanosecondsPerTick = 1e9f / static_cast<float>(IspTimestampFrequency());
  // At 500 kHz a tick is 2000 ns, so 300 ticks give 600 microseconds. The product is formed as a
  // double because it can far exceed 32 bits before the division.
  return base::SaturatingCast<uint32_t>(static_cast<double>(ticks) * nanosecondsPerTick / 1000.0);
}

int CConfigDrvWexa::SensorClockEnable(uint32_t channel, bool enable, uint32_t) {
  // Logged on every call, also for a channel that is then refused with 1. The frequency argument
  // is ignored.
  VRM_WARNING("%s - ch%zu sensor clock should be controlled via the GPIODrv instead of this API.",
              "SensorClockEnable", static_cast<size_t>(channel));
  if (channel >= isp_system::kSensorClockGates) {
    return 1;
  }
  // The register is a gate, so the sense is inverted: 0 lets the clock run and 1 stops it.
  base::RegisterBlock(isp_system::kBase)
      .Write(isp_system::kSensorClockGate.At(channel, isp_system::kSensorClockGateStride),
             enable ? 0 : 1);
  return 0;
}

void CConfigDrvWexa::SensorInterfaceQChainSet(uint32_t channel, eRegisterBank bank,
                                              uint64_t chain) {
  const base::RegisterBlock block = SensorInterface(registerBase_, channel, bank);
  // The hardware takes the two halves low word first.
  block.Write(kQueueChainLow, static_cast<uint32_t>(chain));
  block.Write(kQueueChainHigh, static_cast<uint32_t>(chain >> 32));
}

void CConfigDrvWexa::SIFLatencyToleranceFactorSet(uint32_t channel, eRegisterBank bank,
                                                  uint64_t factor) {
  // A factor of 0 gives a tolerance of 0 instead of a division fault. Only the low 16 bits of the
  // quotient reach the register.
  const uint64_t tolerance = base::DivideOrZero(kLatencyToleranceUnit, factor);
  SensorInterface(registerBase_, channel, bank)
      .Write(kLatencyTolerance, static_cast<uint32_t>(tolerance & 0xFFFF));
}

void CConfigDrvWexa::SispBWROverride(bool lowOn, uint8_t low, bool highOn, uint8_t high) {
  OverrideWrite(isp_system::kReadBandwidthOverride, lowOn, low, highOn, high);
}

void CConfigDrvWexa::SispLTROverride(bool lowOn, uint8_t low, bool highOn, uint8_t high) {
  OverrideWrite(isp_system::kLatencyToleranceOverride, lowOn, low, highOn, high);
}

// Reading is destructive, and this getter shares its register with AXIWFEError: whichever runs
// first takes the bits and clears them for the other. AXIRBEError and AXIWBEError share the back
// end's register in the same way.
uint32_t CConfigDrvWexa::AXIRFEError() const { return TakeError(Registers(), kAxiFrontEndError); }
uint32_t CConfigDrvWexa::AXIWFEError() const { return TakeError(Registers(), kAxiFrontEndError); }
uint32_t CConfigDrvWexa::AXIWFEError2() const { return TakeError(Registers(), kAxiFrontEndError2); }
uint32_t CConfigDrvWexa::AXIRBEError() const { return TakeError(Registers(), kAxiBackEndError); }
uint32_t CConfigDrvWexa::AXIWBEError() const { return TakeError(Registers(), kAxiBackEndError); }

}  // namespace irisk
