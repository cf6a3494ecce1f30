// An image without page wiring, on the kernel's heap, with Ulmex's priorities and the brief report.

#pragma once

#include "tests/images/framework/ulmex/common/kernel_map.h"

// Main combines this with the host mode, so false keeps wiring off for every case.
inline constexpr bool kPageWiring = false;

// The status register is an offset into the register window, not an address: 0x101c is 0x1c past
// the scratch registers, which start at 0x1000. The other registers are given as full addresses.
inline constexpr vrm::sUlmexPort kUlmexPort{
    .name = "probe",
    .application = "framework_ulmex_static",
    .scratchRegisters = framework_probe::kScratchRegisters,
    .doorbellBlock = framework_probe::kDoorbellBlock,
    .doorbellSource = framework_probe::kDoorbellSource,
    .counterBlock = framework_probe::kCounterBlock,
    .registerWindow = {framework_probe::kRegisterWindow, framework_probe::kRegisterWindowSize},
    .statusRegister = framework_probe::kStatusRegister,
    .extraHeapRequest = 0x40'0000,
    .sharedWindow = framework_probe::kHostMemory,
    .priorityMap = vrm::PriorityAsGiven,
    .stackFactor = 1,
    .stackAlignment = 4096,
    .terminateEndsCaller = false,
    .crashReport = vrm::eCrashReport::kBrief,
};
