/*
 * Switches TTBR0 to a GPU context's tables and back through olbrin calls, and works off the host's
 * ring of cache flushes. Map and unmap share one static record, which holds a single context and a
 * use count; the drain doesn't touch it and keeps its position in the ring's control block. A
 * failed switch or a refused secure flush ends in ULX_abort(), not in a return value.
 */
#include "grenn/memory/gpu_space.h"

#include "arch/cpu.h"
#include "grenn/abi/handoff.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/guarded/request.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"

namespace grenn {
namespace {

constexpr uint32_t kFlushMask = abi::kFlushEntries - 1;
constexpr uint64_t kPageBytes = 16 * 1024;
constexpr ULX_status kNotOurContext = 2;

// Context 0 stands for no mapping, and uses counts the maps not yet undone.
struct Mapping {
  uint8_t mapped;
  uint32_t context;
  void* pointer;
  uint32_t uses;
} mapping;

// The status starts as failed, so a call that leaves it unwritten isn't taken for success.
ULX_status switch_to(uint32_t context) {
  const olbrin::SwitchArguments arguments{0, context};
  olbrin::Request request{olbrin::Operation::kSwitchContext, &arguments, ULX_ST_FAILED};
  ulx_mmu_olbrin_call(&request);
  return request.status;
}

// Drops the cached lines without writing them back. The barrier completes that before the guard
// lets interrupts in again.
void invalidate_lines(uint64_t address, uint64_t bytes) {
  ULX_interrupt_guard masked;
  ULX_dcache_invalidate(reinterpret_cast<void*>(address), bytes);
  arch::DataSyncBarrier();
}

}  // namespace

void* grenn_gpu_va_map(void* pointer, uint32_t context) {
  if (context == 0) {
    ULX_abort("Attempting to map GPU VA for context ID 0!");
  }
  if (mapping.mapped != 0 && context != mapping.context) {
    ULX_abort("Attempting to create a GPU VA map before unmapping the previous one!");
  }
  // An idle record holds context 0, which was refused above, so a first map always enters here; a
  // nested one skips the switch and just adds a use.
  if (context != mapping.context) {
    mapping = {.mapped = 1, .context = context, .pointer = pointer, .uses = mapping.uses};
    const base::RegisterBlock gpu = grenn_gpu();
    gpu.Write(gpu::kCommand,
              uint64_t{context} << 32 | gpu::kCommandCode(gpu::kCommandContextSwitch));
    // The abort flag ends the wait too, so a GPU that stays busy can't hold the thread here during
    // recovery.
    while ((gpu.Read(gpu::kCommandStatus) & gpu::kCommandBusy) != 0 && !grenn_recovery_aborting()) {
    }
    if (const ULX_status status = switch_to(context); status != ULX_ST_OK) {
      ULX_abort("Failed to switch TTBR0 for context ID %d with ULX_status 0x%X!",
                static_cast<int>(context), status);
    }
  }
  ++mapping.uses;
  return pointer;
}

void grenn_gpu_va_unmap(const void* address, uint32_t context, size_t length) {
  if (context == 0) {
    ULX_abort("Attempting to unmap GPU VA for context ID 0!");
  }
  if (mapping.mapped == 0) {
    ULX_abort("Attempting to unmap a GPU VA when no mapping exists!");
  }
  arch::DataSyncBarrier();
  // Comes before the switch back, because the address belongs to the context's own tables.
  ULX_cache_clean_invalidate(address, length);  // the whole cache for a long range
  // With two maps outstanding, the first unmap leaves one use and returns; the second reaches 0
  // and switches.
  if (--mapping.uses != 0) {
    return;
  }
  if (const ULX_status status = switch_to(0); status != ULX_ST_OK) {
    ULX_abort("Failed to switch TTBR0 for context ID %d with ULX_status 0x%X!", 0, status);
  }
  mapping.context = 0;
  mapping.mapped = 0;
}

void grenn_flush_queue_drain() {
  const abi::HostHandoff* handoff = grenn_state.host.handoff;
  if (handoff == nullptr || handoff->flush_control == 0) {
    return;
  }
  auto& control = *reinterpret_cast<volatile abi::FlushQueueControl*>(handoff->flush_control);
  const auto* entries = reinterpret_cast<const volatile abi::FlushEntry*>(handoff->flush_entries);
  ULX_cache_clean_invalidate(&control, sizeof control);
  const uint32_t read = control.read;
  // The mask takes care of the wrap: in a ring of 8, read 6 and write 1 give (1 - 6) & 7 = 3
  // entries, in slots 6, 7 and 0. Equal indices mean an empty ring.
  const uint32_t count = (control.write - read) & kFlushMask;
  if (count == 0) {
    return;
  }
  const bool secure = grenn_state.host.hardware->secure_flush != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const volatile abi::FlushEntry& entry = entries[(read + i) & kFlushMask];
    ULX_cache_clean_invalidate(&entry, sizeof entry);
    if (secure) {
      const olbrin::FlushArguments arguments{0, entry.context};
      olbrin::Request request{olbrin::Operation::kFlush, &arguments, ULX_ST_FAILED};
      ulx_mmu_olbrin_call(&request);
      if (request.status == ULX_ST_INVALID_PARAMETER) {
        ULX_abort("Unable to perform secure cache flush, invalid context ID:0x%X",
                  static_cast<unsigned>(entry.context));
      }
      if (request.status != ULX_ST_OK && request.status != kNotOurContext) {
        ULX_abort("Unable to perform secure cache flush, ULX_status:0x%X", request.status);
      }
    } else if ((entry.flags & abi::kFlushInvalidate) == abi::kFlushInvalidate) {
      invalidate_lines(entry.address, uint64_t{entry.pages} * kPageBytes);
    }
  }
  // Moves on only when the whole batch is done, by the count taken at the start; entries queued
  // meanwhile wait for the next drain.
  control.read = (read + count) & kFlushMask;
  ULX_cache_clean(&control, sizeof control);
}

}  // namespace grenn
