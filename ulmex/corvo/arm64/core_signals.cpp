/*
 * Tests and clears conditions of the executing core through its system registers.
 */
#include "ulmex/corvo/core_signals.h"

#include "arch/arm64/system_registers.h"
#include "base/bits.h"

namespace {

constexpr uint64_t kIrqPending = base::Bit64(7);

constexpr uint64_t kRemoteError = base::Bit64(2);
constexpr uint64_t kFurtherErrors = base::Bit64(4);

}  // namespace

bool ulx_core_irq_pending() { return (READ_SYSTEM_REGISTER(isr_el1) & kIrqPending) != 0; }

// Both bits are compared, so a remote error accompanied by further errors gives false.
bool ulx_core_has_remote_error() {
  return (READ_SYSTEM_REGISTER(s3_3_c15_c8_0) & (kRemoteError | kFurtherErrors)) == kRemoteError;
}

void ulx_core_clear_remote_error() { MODIFY_SYSTEM_REGISTER(s3_3_c15_c8_0, kRemoteError, 0); }
