// A shim: the FIFOs between audio peripherals and the processor, which copies the bytes itself.
#pragma once

#include "base/registers.h"

namespace ulmex::shim {

inline constexpr unsigned kMaxChannels = 17;
inline constexpr uint32_t kAllChannels = base::LowBits(kMaxChannels);

enum Direction : uint32_t { kReceive = 0, kTransmit = 1 };

/// One kind of interrupt. Each register has a bit per channel.
struct Interrupt {
  constexpr base::Register32 disable(unsigned bank, Direction to) const {
    return at(0x08, bank, to);
  }
  constexpr base::Register32 enable(unsigned bank, Direction to) const {
    return at(0x10, bank, to);
  }
  constexpr base::Register32 status(unsigned bank, Direction to) const {
    return at(0x18, bank, to);
  }

  constexpr base::Register32 at(uint64_t offset, unsigned bank, Direction to) const {
    return base::Register32{block + offset}.At(bank, 0x100)[to == kReceive];
  }

  uint64_t block;
};

inline constexpr Interrupt kData{0x1100};
inline constexpr Interrupt kUnavailable{0x1140};
inline constexpr Interrupt kTimeout{0x1180};

/// In a channel's own window. The control registers are there once for each direction.
namespace channel {
constexpr uint64_t ControlBlock(Direction direction) { return direction == kReceive ? 0x800 : 0; }

inline constexpr base::Register32 kConfiguration{0x00};
inline constexpr base::Register32 kCount{0x04};
inline constexpr base::Register32 kFifo{0x08};
inline constexpr base::Register32 kWatermark{0x0c};
inline constexpr base::Register32 kEnable{0x10};
inline constexpr base::Register32 kInterruptEnable{0x14};
inline constexpr base::Register32 kLevel{0x1c};

// These take accesses of 8, 16 and 32 bits.
inline constexpr uint64_t kTransmitPort = 0x1000;
inline constexpr uint64_t kReceivePort = 0x2000;

inline constexpr base::Field kConfigurationField{.shift = 4, .width = 2};
inline constexpr base::Field kCountMantissa{.shift = 0, .width = 4};
inline constexpr base::Field kCountExponent{.shift = 8, .width = 2};  // of 4
inline constexpr base::Field kFifoStartWords{.shift = 0, .width = 16};
inline constexpr base::Field kFifoSizeWords{.shift = 16, .width = 14};
inline constexpr base::Field kLevelBytes{.shift = 0, .width = 16};  // that can be read, or written
}  // namespace channel

}  // namespace ulmex::shim
