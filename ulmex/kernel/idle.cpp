// Idling and powering down, as far as that is the same on every core.

#include "arch/cpu.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/cpu.h"

namespace {

void wait_for_interrupt() {
  arch::DataSyncBarrier();
  arch::WaitForInterrupt();
}

}  // namespace

void (*_ulx_arch_wait_for_interrupt)() = kUlmexConfig.wait_workaround
                                             ? _ulx_arch_wait_for_interrupt_hwp_workaround
                                             : wait_for_interrupt;

uint32_t ulx_arch_retention_wake_count = 0;

void ulx_arch_idle_wait() {
  if (ulx_arch_has_retention()) {
    ulx_arch_retention_wake_count += __ulx_arch_wait_for_interrupt_retention();
  } else {
    _ulx_arch_wait_for_interrupt();
  }
}

void ulx_power_down() {
  ulx_translator_idle();
  ULX_dcache_clean_invalidate_whole();
  ULX_halt();  // the wrapper takes the power away once the core waits
}
