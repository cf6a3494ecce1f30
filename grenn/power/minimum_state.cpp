// The kernel's hook around the core's naps: Murno's minimum power state. Before a nap Murno is
// told to keep the domain on; after a wake the request is withdrawn, though only once the
// coprocessor has been through hibernation at least once.

#include "arch/cpu.h"
#include "grenn/abi/init.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/power/power.h"

namespace {

constexpr uint32_t kStayOn = base::Bit(0);

}  // namespace

void ULX_platform_set_minimum_power_state(uint32_t state) {
  const base::RegisterBlock murno =
      grenn::grenn_block(static_cast<unsigned>(grenn::abi::Block::kMurno));
  // The power thread naps before the host has named the register blocks.
  if (!murno.IsMapped()) {
    return;
  }
  if (state == ULX_MINIMUM_POWER_STAY_ON) {
    murno.SetBits(grenn::murno::kMinimumState, kStayOn);
  } else if (state == ULX_MINIMUM_POWER_RELEASE && arm_hb_sleep_count != 0) {
    murno.ClearBits(grenn::murno::kMinimumState, kStayOn);
  } else {
    return;
  }
  arch::DataSyncBarrier();
}
