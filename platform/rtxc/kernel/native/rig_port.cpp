// The rig's way into interrupt context, on the kernel that runs natively.

#include "vrm/testing/rig_port.h"

#include "rtxc/native/interrupts.h"

namespace vrm::rig {

void InterruptRun(void (*handler)(void*), void* argument) {
  rtxc::native::Interrupt(handler, argument);
}

void MachineRelease() { rtxc::native::UseMachine(nullptr); }

}  // namespace vrm::rig
