#include "enrik/devices/frequency_table.h"

#include "base/arithmetic.h"

namespace enrik {
namespace {

using namespace cpu_cluster;

struct ClusterType {
  double base_volts;
  double capacitance;
  double two_core_correction;
};

constexpr ClusterType kTypes[] = {{0.5, 1.3039679579163188e-11, 8.365564},
                                  {0.375, 1.2641980344507697e-11, 0}};
constexpr double kVoltsPerCode = 0.003125;
constexpr unsigned kLevelsPerLimitRegister = 8;

double Hertz(uint64_t level) {
  if (kUsesPll.Get(level) == 0) {
    return 24e6;
  }
  return (kMultiplier.Get(level) + kMultiplierFifths.Get(level) * 0.2) * 12e6 /
         (kDividerLessOne.Get(level) + 1);
}

}  // namespace

ULX_status FrequencyTable::Open(uintptr_t) {
  const ULX_status status = ULX_dev_map_registers(this);
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_dev_control(&main_counter, ULX_DEV_INIT);
  unsigned open_cores = 0;
  for (ScaledRegister& core : cores) {
    open_cores += ULX_ST_IS_SUCCESS(ULX_dev_control(&core, ULX_DEV_INIT));
  }

  const ClusterType& model = kTypes[type];
  for (unsigned i = 0; i < kLevels; ++i) {
    const uint64_t level = registers().Read(Level(type, i));
    const double volts = model.base_volts + kVoltageCode.Get(level) * kVoltsPerCode;
    watts_per_step[i] = volts * (model.capacitance * Hertz(level)) * open_cores -
                        (open_cores == 2 ? model.two_core_correction : 0);
  }
  return Resume(0);
}

ULX_status FrequencyTable::Resume(uintptr_t) {
  for (unsigned index = 0; index < events.size(); ++index) {
    registers().Write(EventSelect(type, index), events[index]);
  }
  return ULX_ST_OK;
}

ULX_status FrequencyTable::Set(uintptr_t milliwatts, void*) {
  registers().Update(kLimitControl, kLimitEnable, false);
  if (milliwatts == 0) {
    return ULX_ST_OK;
  }
  uint64_t limits[kLevels / kLevelsPerLimitRegister] = {};
  for (unsigned i = 0; i < kLevels; ++i) {
    const uint64_t steps = base::SaturatingCast<uint8_t>(milliwatts / 1000.0f / watts_per_step[i]);
    limits[i / kLevelsPerLimitRegister] |= steps << 8 * (i % kLevelsPerLimitRegister);
  }
  registers().Write(kLimits[0], limits[0]);
  registers().Write(kLimits[1], limits[1]);
  registers().Update(kLimitControl, kLimitEnable, true);
  return ULX_ST_OK;
}

ULX_status FrequencyTable::Read(uint32_t selector, void* out) {
  const uint32_t index = kSelectorIndex.Get(selector);
  const base::Register64 banks[] = {FirstCounter(index), SecondCounter(index),
                                    EventCount(type, index)};
  const uint32_t bank = kSelectorBank.Get(selector);
  return Give(out, registers().Read(bank < std::size(banks) ? banks[bank] : base::Register64{0}));
}

uint64_t FrequencyTable::Cycles() {
  uint64_t cycles = ReadCounter(&main_counter, 0);
  for (ScaledRegister& core : cores) {
    cycles += ReadCounter(&core, 0);
  }
  return cycles;
}

}  // namespace enrik
