// Devices that turn the SoC's registers into values. Reading never blocks.
#pragma once

#include "enrik/devices/device.h"

namespace enrik {

/// Only a window, for another device to read.
struct PlainDevice : Device {
  constexpr PlainDevice(uint64_t base, size_t size) : Device(kMethods<PlainDevice>, base, size) {}
};

/// One 64-bit register. A positive scale divides and a negative one multiplies; 0 means 10000.
struct ScaledRegister : Device {
  constexpr ScaledRegister(uint64_t address, int32_t scale)
      : Device(kMethods<ScaledRegister>, address, sizeof(uint64_t)), scale(scale) {}

  ULX_status Read(uint32_t, void* out);

  int32_t scale;
};

/// Selectors 1 to 6 each give the sum of a row of registers, which begins at that word's offset.
struct SummedGroup : Device {
  constexpr SummedGroup(uint64_t base, size_t size, std::span<const uint32_t, 7> offsets,
                        uint32_t count, uint32_t stride = 0)
      : Device(kMethods<SummedGroup>, base, size, offsets),
        count(count),
        stride(stride != 0 ? stride : 64) {}

  ULX_status Read(uint32_t selector, void* out);

  uint32_t count;
  uint32_t stride;
};

/// The same counter, summed over the instances of a block. A selector's bank picks the group.
struct SourceSet : Device {
  enum Bank : uint32_t { kMain, kGroupA, kGroupB, kBanks };

  /// Group B's counters from this one on are times, which are averaged.
  static constexpr uint32_t kFirstAveraged = 4;

  struct Counter {
    uint8_t number;  // of the 64-bit register
    uint8_t shift;
    uint8_t source = 0;  // in a group of which only one is read
  };

  struct Group {
    std::span<PlainDevice> sources;
    std::span<const Counter> counters;
    bool reads_one_source = false;  // and takes the others to be alike
  };

  constexpr SourceSet(Group main, Group a, Group b)
      : Device(kMethods<SourceSet>, 0, 0), groups{main, a, b} {}

  ULX_status Open(uintptr_t);
  ULX_status Read(uint32_t selector, void* out);

  Group groups[kBanks];
};

/// What makes a counter go on from where it was when its block has lost power. In a selector, bank
/// 1 is the count that was carried over.
struct CarriedCount {
  static constexpr uint32_t kCarriedBank = 1;

  uint64_t Total(uint64_t reading, uint64_t carried) const {
    return always_running && !kept_in_sleep ? reading : reading + carried;
  }

  /// Bank 0 brackets the block's own power-down, and bank 1 the SoC's sleep.
  bool Concerns(uint32_t bank) const {
    return bank == 0 ? !always_running : bank == 1 && always_running && kept_in_sleep;
  }
  void Suspend(uint32_t bank, uint64_t reading, uint64_t& carried, uint64_t& saved) const;
  void Resume(uint32_t bank, uint64_t reading, uint64_t& carried, uint64_t saved) const;

  bool always_running = false;
  bool kept_in_sleep = false;
};

/// An energy meter of one or two channels, all of which are carried over a power-down.
struct EnergyCounter : Device {
  struct Settings {
    int32_t scale;  // as for a ScaledRegister
    bool is_wide;
    CarriedCount carry;
  };

  constexpr EnergyCounter(uint64_t base, size_t size, std::span<const uint32_t> channels,
                          Settings settings)
      : Device(kMethods<EnergyCounter>, base, size, channels), settings(settings) {}

  ULX_status Suspend(uintptr_t selector);
  ULX_status Resume(uintptr_t selector);
  ULX_status Read(uint32_t selector, void* out);
  uint64_t Reading(size_t channel) const;

  Settings settings;
  uint64_t carried[2] = {};
  uint64_t saved[2] = {};
};

/// The meter of a block that has a driver. Its halves are latched together, a scale of 0 reads 0,
/// and only channel 1 is carried over.
struct CompensatedCounter : Device {
  static constexpr size_t kCarriedChannel = 1;

  constexpr CompensatedCounter(uint64_t base, size_t size, std::span<const uint32_t, 2> channels,
                               int32_t scale, CarriedCount carry = {})
      : Device(kMethods<CompensatedCounter>, base, size, channels), scale(scale), carry(carry) {}

  ULX_status Suspend(uintptr_t selector);
  ULX_status Resume(uintptr_t selector);
  ULX_status Set(uintptr_t, void*) { return ULX_ST_FAILED; }
  ULX_status Read(uint32_t selector, void* out);
  uint64_t Reading(size_t channel) const;

  int32_t scale;
  CarriedCount carry;
  uint64_t carried[2] = {};
  uint64_t saved = 0;
};

/// Temperatures, as a signed number of 1/64 degrees. A selector's bank is the sensor, 1 to 7.
struct SensorArray : Device {
  static constexpr int64_t kNoReading = 16320;
  static constexpr ULX_status kNotValid = 3;

  constexpr SensorArray(uint64_t base, size_t size, std::span<const uint32_t, 8> offsets)
      : Device(kMethods<SensorArray>, base, size, offsets) {}

  ULX_status Set(uintptr_t, void*) { return ULX_ST_FAILED; }
  ULX_status Read(uint32_t selector, void* out);
};

}  // namespace enrik
