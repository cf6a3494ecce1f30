// vexo's coprocessor: where its register window, doorbells and memory lie.
//
// Offsets inside the register window are the hardware's and live in registers/; the addresses
// here are where the simulated board puts the blocks, and are our own choice unless marked.

#pragma once

#include <cstdint>

namespace vexo::board {

/// The one window that holds the encoder's registers, the micro-CPUs' memories, the wrapper's
/// registers and the encoder's scratch registers. Its size is chosen to cover the wrapper's
/// block at 0x1C00000.
inline constexpr uint64_t kRegisterWindow = 0x2'6600'0000;
inline constexpr uint64_t kRegisterWindowSize = 0x200'0000;

/// The host's doorbells and the scratch registers of the boot handshake (chosen).
inline constexpr uint64_t kDoorbellBlock = 0x2'6400'0000;
inline constexpr uint64_t kScratchRegisters = kDoorbellBlock + 0x1000;
/// Any of the host's doorbells raises this source (chosen; the encoder's own lie below 40).
inline constexpr int kDoorbellSource = 100;
inline constexpr uint64_t kCounterBlock = 0x2'1003'0000;

/// In the register window: the wrapper's interrupt-controller reset, which start-up clears.
inline constexpr uint32_t kWrapperInterruptReset = 0x1C00808;

/// In the register window: bit 30 marks an assertion, bit 31 a crash, for the host.
inline constexpr uint32_t kStatusRegister = 0x1050034;

/// The coprocessor's own memory, from the image's load address (chosen).
inline constexpr uint32_t kRamSize = 0x180'0000;

/// The host's memory as the firmware sees it. Every buffer of the encoder lies below 4 GiB.
inline constexpr uint64_t kHostMemory = 0x4000'0000;
inline constexpr uint64_t kHostMemorySize = 0x6000'0000;

}  // namespace vexo::board
