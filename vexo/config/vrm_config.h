// vexo on the framework: a heap of its own, the framework's priorities and the brief crash
// report, which marks bit 31 of the encoder's status register.
//
// No extra heap is asked of the host: the controller's stack would come from it, and a shutdown
// takes the host's memory away before the controller's task has parked the core.

#pragma once

#include "vexo/config/kernel_map.h"

namespace vexo {
/// Once the devices run: lets the wrapper's interrupt controller out of reset.
void BoardInit();
}  // namespace vexo

inline constexpr vrm::sUlmexPort kUlmexPort{
    .name = "vexo",
    .application = "vexo",
    .release = "1.0.0",
    .scratchRegisters = vexo::board::kScratchRegisters,
    .doorbellBlock = vexo::board::kDoorbellBlock,
    .doorbellSource = vexo::board::kDoorbellSource,
    .counterBlock = vexo::board::kCounterBlock,
    .registerWindow = {vexo::board::kRegisterWindow, vexo::board::kRegisterWindowSize},
    .statusRegister = vexo::board::kStatusRegister,
    .boardInit = vexo::BoardInit,
    .ramSize = vexo::board::kRamSize,
    .sharedWindow = {vexo::board::kHostMemory, vexo::board::kHostMemorySize},
    .preallocatedThreads = 276,
    .preallocatedWaiters = 1344,
    .crashReport = vrm::eCrashReport::kBrief,
};
