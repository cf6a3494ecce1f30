// A GPIO controller: a register per pin, and interrupt status by group and by bank of 32 pins.
#pragma once

#include "base/registers.h"

namespace ulmex::gpio {

inline constexpr uint64_t kWindowSize = 0x1000;
inline constexpr unsigned kGroups = 7;
inline constexpr unsigned kPinsPerBank = 32;

inline constexpr base::Register32 kPin{0};
inline constexpr base::Register32 kStart{0xc48};

/// A bit per pin, cleared by writing 1.
constexpr base::Register32 InterruptStatus(unsigned group, unsigned bank) {
  return base::Register32{0x800}.At(group, 0x40)[bank];
}

namespace pin {
inline constexpr base::Field kLevel{.shift = 0};
inline constexpr base::Field kMode{.shift = 1, .width = 3};
inline constexpr base::Field kPeripheral{.shift = 5, .width = 2};
inline constexpr base::Field kPull{.shift = 7, .width = 2};
inline constexpr base::Field kFunctionEnable{.shift = 9};
inline constexpr base::Field kLowOption{.shift = 10, .width = 2};
inline constexpr base::Field kWeakDrive{.shift = 13};
inline constexpr base::Field kFlag{.shift = 14};
inline constexpr base::Field kStrongDrive{.shift = 15};
inline constexpr base::Field kGroup{.shift = 16, .width = 3};
inline constexpr base::Field kHighOption{.shift = 22, .width = 2};

enum Mode : uint32_t {
  kInput = 0,
  kOutput = 1,
  kWhileHigh = 2,
  kWhileLow = 3,
  kRisingEdge = 4,
  kFallingEdge = 5,
  kEitherEdge = 6,
  kMasked = 7,
};

inline constexpr uint32_t kNoGroup = 7;
}  // namespace pin

}  // namespace ulmex::gpio
