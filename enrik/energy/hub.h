// The energy hub: a counter for every measured or modelled supply, which the host reads in the
// energy page, through report channels, or sample by sample in buffers of its own.
//
// Counters are switched and buffers attached on the endpoints' work loop only.
#pragma once

#include <array>
#include <cstdint>

#include "enrik/devices/device.h"
#include "enrik/report/histogram.h"

namespace enrik {

enum class EnergySource : uint8_t {
  kBattery,
  kSupply,
  kBuck,
  kLdo,
  kSoc,
  kDram,
  kEcpu,
  kPcpu,
  kEcore,
  kPcore,
  kEcpm,
  kPcpm,
  kGpu,
  kTensa,
  kIsp,
  kVexo,
  kVdec,
  kMsr,
  kDcs,
  kGpuSram,
  kCount,
  kNone = 255,
};

struct EnergySourceRecord {
  uint32_t sub_channels = 0;  // a mask; 0 for a source that is absent
  uint32_t always_on = 0;     // those that start enabled
  uint32_t interval_us = 0;
  /// Called for a counter's first user and after its last.
  void (*enable)(bool on, EnergySource source, uint8_t sub_channel) = nullptr;
  const Histogram* power_histogram = nullptr;  // of its first sub-channel

  // A direct source has a meter of its own, with a channel for each sub-channel from the first.
  Device* meter = nullptr;
  uint32_t first_channel = 0;
  const uint8_t* driver_on = nullptr;  // while that is 0, the meter's block has no power
};

/// Part of start-up: shares the page with the host.
void CreateEnergyHub();
uint64_t EnergyPageAddress();

/// A later record replaces an earlier one.
void DefineEnergySource(EnergySource source, const EnergySourceRecord& record);
/// Numbers the counters of the sources defined so far, and publishes them.
void SetUpEnergyHub();

/// Takes or drops a reference on each counter in the mask. Returns those that can be switched.
uint64_t enrik_energy_counter_enable(uint64_t counters, bool on);

void AttachEnergyBuffer(uint32_t counter, uint64_t host_page, uint32_t entries);
/// Returns the index of the latest entry.
uint32_t DetachEnergyBuffer(uint32_t counter, uint64_t host_page);

/// Adds energy to a counter, if there is one. `values` starts with the power in milliwatts. For
/// threads.
void enrik_node_energy(EnergySource source, uint8_t sub_channel, uint64_t time_us,
                       uint64_t nanojoules, const std::array<uint32_t, 4>& values);

}  // namespace enrik
