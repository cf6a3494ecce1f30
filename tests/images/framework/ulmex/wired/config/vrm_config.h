// An image with page wiring, a heap of its own, the framework's priorities and the full report.

#pragma once

#include "tests/images/framework/ulmex/common/kernel_map.h"

inline constexpr bool kPageWiring = true;

inline constexpr vrm::sUlmexPort kUlmexPort{
    .name = "probe",
    .application = "framework_ulmex",
    .scratchRegisters = framework_probe::kScratchRegisters,
    .doorbellBlock = framework_probe::kDoorbellBlock,
    .doorbellSource = framework_probe::kDoorbellSource,
    .counterBlock = framework_probe::kCounterBlock,
    .ramSize = framework_probe::kRamSize,
    .extraHeapRequest = 0x100'0000,
    .sharedWindow = framework_probe::kHostMemory,
    .taskHistory = true,
};
