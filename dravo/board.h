// Where dravo's hardware is. The firmware learns nearly all of it from the loader and from the
// host's tables; these are the values that our host gives it, and all but the wrapper's size are
// our own choice.
#pragma once

#include <cstdint>

#include "dravo/abi/tables.h"

namespace dravo::board {

inline constexpr uint64_t kWrapper = 0x2'3640'0000;
inline constexpr uint64_t kWrapperSize = 0x80000;

inline constexpr Window kPowerManager{0x2'3B70'0000, 0x4000};
inline constexpr Window kControlBlock{0x2'3580'0000, 0x4000};

inline constexpr uint64_t kShimBlockSize = 0x100000;
inline constexpr uint32_t kFifoMemory = 0x10000;

/// The interrupts are the wrapper's external lines: unavailable, time-out, service.
inline constexpr ShimBlockTable kShimBlocks = {{
    {{0x2'3500'0000, kShimBlockSize}, 8, 9, 10, kFifoMemory},
    {{0x2'3510'0000, kShimBlockSize}, 11, 12, 13, kFifoMemory},
    {{0x2'3520'0000, kShimBlockSize}, 14, 15, 16, kFifoMemory},
    {{0x2'4A80'0000, kShimBlockSize}, 17, 18, 19, kFifoMemory},
    {{0x2'4A90'0000, kShimBlockSize}, 20, 21, 22, kFifoMemory},
}};

/// In the order of kDeviceTypes.
inline constexpr DeviceTypeTable kChannels = {{
    {.count = 6, .first_slot = 0},
    {.count = 9, .first_slot = 0},
    {.count = 12, .first_slot = 0},
    {.count = 5, .first_slot = 12},
    {.count = 1, .first_slot = 17},
    {.count = 13, .first_slot = 0},
    {.count = 2, .first_slot = 13},
    {.count = 1, .first_slot = 0},
}};

}  // namespace dravo::board
