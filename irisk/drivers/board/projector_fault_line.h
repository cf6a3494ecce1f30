// The depth projector's fault line on the boards that carry it: the line reaches the ISP through
// the camera PMU (SPMI slave 9) on SPMI bus 0, whose pin 7 raises the PMU's vector 11 and latches
// in the PMU's pin-interrupt register, which clears by writing back what was read.
#pragma once

#include <cstdint>

#include "vrm/port/kernel.h"

namespace irisk {

class CSpmiController;

namespace projector_fault {

inline constexpr uint16_t kPmuSlave = 9;
inline constexpr uint32_t kVector = 11;
inline constexpr uint16_t kLatch = 0x1DC0;

/// Has `handler` signalled at each fault (`enable`), or no more; 1.
int LineControl(CSpmiController& spmi, bool enable, vrm::Semaphore handler);
/// The time of the last fault: the bus's time stamp of its last interrupt.
uint64_t LineTimeStamp(const CSpmiController& spmi);
/// Clears the fault's latch on the PMU; 1.
int LineClear(CSpmiController& spmi);

}  // namespace projector_fault
}  // namespace irisk
