// The hardware around the neural engine's processor, by physical address. "Ours" marks what this
// project chose.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace tensa::board {

struct Window {
  uint64_t base;
  uint64_t size;
};

/// All of the engine's blocks and their neighbours, mapped one to one from the start.
inline constexpr Window kEngineNeighbours{0x26B000000, 0x1000000};

// The processor's wrapper, which the platform device drives, and the Corvo block below it.
inline constexpr Window kWrapper{0x26B400000, 0x5C000};
inline constexpr uint64_t kCorvoBase = 0x26B000000;

/// The neural engine's register block: task manager, queues and the registers that descriptors
/// write (tensa/abi/engine_registers.h).
inline constexpr Window kEngine{0x26BC00000, 0x300000};
inline constexpr int kEngineInterrupt = 4;  // the event FIFO holds events
inline constexpr int kDebugInterrupt = 6;   // the debug FIFO holds events

/// The engine's control block: chip identification, the cores' reset, the tunables of the control
/// table, and the scratch registers through which the host and the firmware shake hands.
inline constexpr Window kEngineControl{0x26B840000, 0x50};
inline constexpr base::Register32 kChipId{0x0};
inline constexpr base::Field kChipField{.shift = 16, .width = 16};
inline constexpr base::Register32 kCoreReset{0x4};
inline constexpr uint32_t kCoreResetAssert = 4;
/// Eight of them; the last, at 0x26B84006C, is where a failure before the kernel leaves its record.
inline constexpr uint64_t kScratchRegisters = 0x26B840050;

/// The free-running time code, low word first, and the frequency of its timer in MHz.
inline constexpr uint64_t kTimeCode = 0x26B170000;
inline constexpr uint64_t kTimerFrequency = 0x26B160020;
/// The L2 cache's error status, address and information, 8 bytes apart.
inline constexpr uint64_t kCacheErrors = 0x26B140008;

/// The dynamic power estimator's blocks, which a power cycle loses.
inline constexpr Window kDpePpt{0x26B8EC000, 0x4000};
inline constexpr Window kDpeSystem{0x26B8F0000, 0x4000};
inline constexpr Window kDpeSoc{0x26B8F4000, 0x1000};

/// The power-management unit's power-state registers: 8 bytes a domain. Ours; the host names it.
inline constexpr Window kPmu{0x26B100000, 0x1000};

// The host's channels: their doorbells, and the performance counters. Ours.
inline constexpr uint64_t kDoorbellBlock = 0x26B500000;
inline constexpr int kDoorbellSource = 8;
inline constexpr uint64_t kCounterBlock = 0x26B600000;

/// Where irisk's doorbells lie as this processor reaches them: the doorbell register that the host
/// names for the media bus, with bits 28-31 set. Ours.
inline constexpr Window kPeerDoorbells{0xF2000000, 0x4000};

/// The host's memory, as the checker bounds the sections of a program. Ours.
inline constexpr Window kSharedWindow{0x40000000, 0x60000000};

/// The image's own memory, where the kernel's heap, the framework's and the core dump lie.
inline constexpr uint32_t kRamSize = 0x600000;

}  // namespace tensa::board
