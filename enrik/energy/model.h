// The energy of blocks that have no meter, modelled from how long each was powered and clocked at
// each level of the "SOC" cluster. For threads.
#pragma once

#include <span>

#include "enrik/abi/shared_buffer.h"
#include "ulmex/drivers/pmgr/pmgr_registers.h"

namespace enrik {

struct ModelledDevice {
  static constexpr uint8_t kNoCounter = 0;

  /// In ticks.
  struct Residency {
    uint64_t total;
    uint64_t unpowered;
    uint64_t clocked;
  };

  const char* name;
  uint32_t leakage;  // milliwatts at 850 mV
  uint32_t weight;   // of its switching
  // Ids of activity counters. Without the first the state of the block's gate is looked at, and
  // without that the device counts as always clocked.
  uint8_t unpowered_counter = kNoCounter;
  uint8_t clocked_counter = kNoCounter;
  ULX_pmgr_device gate = 0;

  uint32_t static_milliwatts[abi::kLevels] = {};
  uint32_t dynamic_eighths[abi::kLevels] = {};  // of a milliwatt
  Residency residencies[abi::kLevels] = {};
  Residency last = {};  // the time and the two counters
};

/// What a power at 850 mV becomes at another voltage.
constexpr uint32_t AtVoltage(uint64_t power, uint64_t millivolts) {
  return power * millivolts * millivolts / (850 * 850);
}

void PrepareModel(std::span<ModelledDevice> devices);

/// Books the time since the last call to `level`.
void CloseModelPeriod(std::span<ModelledDevice> devices, uint8_t level);

/// Closes the period, and returns all the energy so far in nanojoules.
uint64_t ModelledEnergy(std::span<ModelledDevice> devices, uint8_t level);

// The blocks that have report channels of their own.
void SetUpEnergyBlocks();
void CloseBlockPeriods(uint8_t level);

}  // namespace enrik
