// tensa's framework settings, without a host: the channels are fake.
#pragma once

#include "platform/ulmex/sUlmexPort.h"
#include "tensa/board.h"

// Constant for the whole image; no test case changes it.
inline constexpr bool kPageWiring = false;

// The addresses come from tensa::board, the constants the tests also use, so a change there moves
// the port and the tests together.
inline constexpr vrm::sUlmexPort kUlmexPort{
    .name = "pirl",
    .application = "tensa_port",
    .scratchRegisters = tensa::board::kScratchRegisters,
    .doorbellBlock = tensa::board::kDoorbellBlock,
    .doorbellSource = tensa::board::kDoorbellSource,
    .counterBlock = tensa::board::kCounterBlock,
    .ramSize = tensa::board::kRamSize,
    .sharedWindow = {tensa::board::kSharedWindow.base, tensa::board::kSharedWindow.size},
};
