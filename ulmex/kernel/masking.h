// Inline forms of the masking and spin-lock calls, for the kernel's own hot paths. Internal.

#pragma once

#include <cstdint>

#include "arch/cpu.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/tracekit_internal.h"

[[gnu::always_inline]] inline uint32_t ulx_mask() {
  const uint32_t flag = arch::DisableIrqs();
  _ulx_tracekit_interrupt_timing_start(flag);
  return flag;
}

[[gnu::always_inline]] inline void ulx_unmask(uint32_t flag) {
  _ulx_tracekit_interrupt_timing_stop(flag);
  arch::RestoreIrqs(flag != 0);
}

[[gnu::always_inline]] inline ULX_status ulx_spin_take(ULX_spin_lock* lock) {
  if (const uint32_t flag = ulx_mask(); flag != 0) {
    lock->word = flag;
    return ULX_ST_OK;
  }
  if (lock->word == ULX_SPIN_LOCK_FREE) {
    lock->word = ULX_SPIN_LOCK_NESTED;
  }
  return ULX_ST_ALREADY_OWNED;
}

[[gnu::always_inline]] inline void ulx_spin_release(ULX_spin_lock* lock) {
  const uint32_t word = lock->word;
  if (kUlmexConfig.debug_assertions && word == ULX_SPIN_LOCK_FREE) {
    ULX_abort("SpUlck!Own");
  }
  lock->word = ULX_SPIN_LOCK_FREE;
  if (word != ULX_SPIN_LOCK_NESTED) {
    ulx_unmask(word);
  }
}
