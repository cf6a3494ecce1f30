// tensa on the framework: the environment is "pirl", the framework's priorities (smaller is more
// urgent), page wiring, and 16 MiB of the host's memory as extra heap, for the two register
// images that program loads use and more.
#pragma once

#include "platform/ulmex/sUlmexPort.h"
#include "tensa/board.h"

inline constexpr vrm::sUlmexPort kUlmexPort{
    .name = "pirl",
    .application = "tensa",
    .scratchRegisters = tensa::board::kScratchRegisters,
    .doorbellBlock = tensa::board::kDoorbellBlock,
    .doorbellSource = tensa::board::kDoorbellSource,
    .counterBlock = tensa::board::kCounterBlock,
    .cacheErrorRegisters = tensa::board::kCacheErrors,
    .ramSize = tensa::board::kRamSize,
    .extraHeapRequest = 0x100'0000,
    .sharedWindow = {tensa::board::kSharedWindow.base, tensa::board::kSharedWindow.size},
    .taskHistory = true,
};
