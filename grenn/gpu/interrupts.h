// The two wrapper lines that carry GPU events: the GPU's own interrupt and the event controller's,
// which carries only the thermal alarms. The line handlers run in interrupt context and hand the
// work to grenn_interrupt, grenn_recovery or grenn_power.
#pragma once

#include <cstdint>

namespace grenn {

/// The saved interrupt status; grenn_recovery's fault-status record has the same form.
struct InterruptStatus {
  uint64_t status;
  uint32_t sub_status[7];  // sources 17, 10, 11, 2, 3, 4, 5
};
static_assert(sizeof(InterruptStatus) == 40);

void grenn_interrupts_setup();
/// Both lines, from the first power kick on.
void grenn_interrupts_enable();
/// ORs the enabled status bits and the sub-status of each source that is set into `record`.
void grenn_collect_interrupt_status(InterruptStatus& record);
uint64_t grenn_interrupt_enable_value();
uint64_t grenn_fault_mask();

/// grenn_interrupt's handler of bit 31.
uint32_t grenn_gpu_interrupt_service(uint32_t argument, uint32_t* local);
/// grenn_interrupt's handler of bits 0 (the vertex slots) and 3 (a scheduling pass): the slot
/// events of that class, without taking new event masks.
uint32_t grenn_gpu_event_service(uint32_t klass, uint32_t* local);

extern InterruptStatus grenn_saved_status;
extern InterruptStatus grenn_fault_status;

}  // namespace grenn
