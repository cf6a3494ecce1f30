#pragma once

#include <array>

#include "enrik/devices/counters.h"
#include "enrik/hardware/soc_registers.h"

namespace enrik {

/// A CPU cluster: its event counters, and its power limiter. kSet takes the limit in milliwatts,
/// or 0 for none.
struct FrequencyTable : Device {
  enum Bank : uint32_t { kFirstCounters, kSecondCounters, kEventCounters };

  /// What each event counter counts.
  using EventSelections = std::array<uint16_t, 7>;

  constexpr FrequencyTable(uint64_t base, size_t size, uint8_t type, ScaledRegister& main_counter,
                           std::span<ScaledRegister> cores, EventSelections events)
      : Device(kMethods<FrequencyTable>, base, size),
        type(type),
        main_counter(main_counter),
        cores(cores),
        events(events) {}

  ULX_status Open(uintptr_t);
  ULX_status Resume(uintptr_t);
  ULX_status Set(uintptr_t milliwatts, void*);
  ULX_status Read(uint32_t selector, void* out);

  /// Of the cluster and all its cores.
  uint64_t Cycles();

  uint8_t type;
  ScaledRegister& main_counter;
  std::span<ScaledRegister> cores;
  EventSelections events;
  float watts_per_step[cpu_cluster::kLevels] = {};  // of the limiter, at each level
};

}  // namespace enrik
