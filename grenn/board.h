// The hardware around the GPU's control processor. "Ours" marks what this project chose; the host
// driver and the simulator's board take their values from here.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace grenn::board {

// The processor's own blocks. Ours.
inline constexpr uint64_t kWrapper = 0x2'3640'0000;
inline constexpr uint64_t kWrapperSize = 0x10000;
inline constexpr uint64_t kRam = 0x1000'0000;
inline constexpr uint64_t kRamSize = 32 * base::kMiB;

/// The coprocessor's control block; bit 23 of its register at kWakeRegister is set at wake.
inline constexpr uint64_t kControlBlock = 0x2'3620'0000;  // ours
inline constexpr uint64_t kControlBlockSize = 0x150000;
inline constexpr uint64_t kWakeRegister = 0x140020;
inline constexpr unsigned kWakeBit = 23;
/// The coprocessor wrapper's configuration word, recorded at platform start.
inline constexpr uint64_t kWrapperConfiguration = 0x2'0600'0000;

// Interrupt lines of the wrapper's controller.
inline constexpr uint32_t kGpuLine = 0x10000;    // the GPU's own interrupt
inline constexpr uint32_t kDrenkLine = 0x10004;  // the event controller: thermal alarms only
inline constexpr uint32_t kUnusedLines[] = {0x10001, 0x10002, 0x10003, 0x10006};

// The GPU and the blocks around it, by physical address. Ours. The host hands the firmware their
// virtual addresses through the hardware record's region slots.
inline constexpr uint64_t kGpu = 0x2'0400'0000;  // the GPU register window
inline constexpr uint64_t kGpuSize = 0x100'0000;
inline constexpr uint64_t kMurno = 0x2'0600'0000 + 0x100000;  // the GPU's power domain
inline constexpr uint64_t kMurnoSize = 0x20000;
inline constexpr uint64_t kAlarmAcknowledge = 0x2'0612'0000;
inline constexpr uint64_t kPreInactive = 0x2'0613'0000;
inline constexpr uint64_t kSensors = 0x2'0614'0000;  // thermal sensors and their alarms
inline constexpr uint64_t kSensorsSize = 0x10000;
inline constexpr uint64_t kSleepStatus = 0x2'0615'0000;
inline constexpr uint64_t kEventNumber = 0x2'0616'0000;
inline constexpr uint64_t kFallbackTemperatures = 0x2'0617'0000;
inline constexpr uint64_t kSmallBlockSize = 0x4000;

// The address space. The image runs in TTBR1 with 39 bits; the low part of that space is the
// firmware's own, and the host (as loader) fills the other top-level entries with a linear map of
// the physical address space, through which every host address the firmware is given is reached.
inline constexpr unsigned kAddressSpaceBits = 39;
inline constexpr uint64_t kSpaceStart = ~uint64_t{0} << kAddressSpaceBits;
inline constexpr uint64_t kFirmwareSpaceBytes = 0x20'0000'0000;
inline constexpr uint64_t kHostWindow = kSpaceStart + kFirmwareSpaceBytes;
inline constexpr uint64_t kHostWindowBytes =
    (uint64_t{1} << kAddressSpaceBits) - kFirmwareSpaceBytes;

/// Where the firmware sees a physical address.
constexpr uint64_t HostVirtual(uint64_t physical) { return kHostWindow + physical; }

// The loader's memory types for the firmware's own tables of host memory.
inline constexpr unsigned kContextTableEntries = 64;

}  // namespace grenn::board
