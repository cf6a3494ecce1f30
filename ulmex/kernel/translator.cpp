// The hand-shake with the host about an address translator that both use.

#include "arch/cpu.h"
#include "ulmex/abi/translator_handoff.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/port.h"

namespace {

void publish_idle(bool idle) {
  ULX_translator_handoff* handoff = _mmu_config.handoff;
  ulx_mmu_pyrel_lock(handoff);
  handoff->idle = idle;
  ulx_mmu_pyrel_unlock(handoff);
}

}  // namespace

void ulx_mmu_pyrel_lock(ULX_translator_handoff* handoff) {
  volatile ULX_handoff_lock& lock = handoff->lock;
  lock.wants[ULX_HANDOFF_IMAGE] = 1;
  arch::DataSyncBarrier();
  while (lock.wants[ULX_HANDOFF_HOST] != 0) {
    if (lock.turn != ULX_HANDOFF_IMAGE) {
      lock.wants[ULX_HANDOFF_IMAGE] = 0;
      while (lock.turn != ULX_HANDOFF_IMAGE) {
      }
      lock.wants[ULX_HANDOFF_IMAGE] = 1;
      arch::DataSyncBarrier();
    }
  }
  arch::DataMemoryBarrier();
}

void ulx_mmu_pyrel_unlock(ULX_translator_handoff* handoff) {
  volatile ULX_handoff_lock& lock = handoff->lock;
  arch::DataSyncBarrier();
  lock.turn = ULX_HANDOFF_HOST;
  lock.wants[ULX_HANDOFF_IMAGE] = 0;
}

void ulx_mmu_pyrel_idle() {
  if (_mmu_config.handoff != nullptr) {
    ulx_port_enable_ttbr0_walks(false);
    ULX_dcache_clean_whole();
    ulx_port_flush_translations();
    publish_idle(true);
  }
}

void ulx_mmu_pyrel_wake() {
  if (_mmu_config.handoff != nullptr) {
    ulx_port_enable_ttbr0_walks(true);
    publish_idle(false);
  }
}

void ulx_translator_idle() {
  ulx_hook_or<kUlmexConfig.variant.translator_idle, ulx_mmu_pyrel_idle>();
}

void ulx_translator_wake() {
  ulx_hook_or<kUlmexConfig.variant.translator_wake, ulx_mmu_pyrel_wake>();
}
