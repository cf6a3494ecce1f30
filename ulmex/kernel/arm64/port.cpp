// Contexts, translation, cache geometry and backtraces on the real processor.

#include "ulmex/kernel/port.h"

#include <algorithm>

#include "arch/cpu.h"
#include "ulmex/kernel/arm64/start.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/vm.h"

namespace {

using base::Field64;

constexpr uint64_t kThreadState = 0b0100;  // EL1 on SP_EL0, nothing masked
constexpr uint64_t kSimdEnabled = 0x300000;

/// What each function's prologue pushes.
struct FrameRecord {
  uint64_t caller;
  uint64_t return_address;
};

const FrameRecord* frame_record_at(uint64_t address) {
  const bool usable = address != ULX_BACKTRACE_END_MARK && address % alignof(FrameRecord) == 0 &&
                      ulx_vm_is_readable(address) &&
                      ulx_vm_is_readable(address + sizeof(FrameRecord) - 1);
  return usable ? reinterpret_cast<const FrameRecord*>(address) : nullptr;
}

}  // namespace

ULX_register_frame* ulx_port_create_context(ULX_thread_entry entry, void* argument,
                                            void* stack_top) {
  auto* context = static_cast<ULX_register_frame*>(ulx_calloc(1, sizeof(ULX_register_frame)));
  if (context != nullptr) {
    context->x[0] = reinterpret_cast<uintptr_t>(argument);
    context->x[1] = reinterpret_cast<uintptr_t>(entry);
    context->fp = ULX_BACKTRACE_END_MARK;
    context->sp = reinterpret_cast<uintptr_t>(stack_top);
    context->pc = reinterpret_cast<uintptr_t>(ulx_thread_start);
    context->spsr = kThreadState;
    context->cpacr = kSimdEnabled;
  }
  return context;
}

void ulx_port_destroy_context(ULX_register_frame* context) { ulx_free(context); }

extern "C" void _ulx_arch_exception(ULX_register_frame* frame) {
  frame->esr = READ_SYSTEM_REGISTER(esr_el1);
  frame->far = READ_SYSTEM_REGISTER(far_el1);
  ulx_exception_dispatch(frame);
}

uint64_t ulx_port_translate(uintptr_t address) {
  constexpr uint64_t kFault = 1;
  constexpr uint64_t kOffsetMask = 0xfff;  // PAR_EL1 has 4 KB steps whatever the page size
  arch::IrqMask mask;                      // a handler might use the result register too
  asm volatile("at s1e1r, %0" ::"r"(address) : "memory");
  arch::InstructionBarrier();
  const uint64_t result = READ_SYSTEM_REGISTER(par_el1);
  if ((result & kFault) != 0) {
    return ULX_MMU_NO_PAGE;
  }
  return (result & base::LowBits(48) & ~kOffsetMask) | (address & kOffsetMask);
}

void ulx_port_flush_translations() {
  arch::DataSyncBarrier();
  asm volatile("tlbi vmalle1is" ::: "memory");
  arch::DataSyncBarrier();
  arch::InstructionBarrier();
}

void ulx_port_set_memory_attribute(unsigned index, uint8_t attribute) {
  const Field64 field{.shift = static_cast<uint8_t>(8 * index), .width = 8};
  MODIFY_SYSTEM_REGISTER(mair_el1, field.Mask(), field(attribute));
  arch::InstructionBarrier();
}

void ulx_port_enable_ttbr0_walks(bool on) {
  constexpr Field64 kDisabled = ulx_tcr::kHalves[0].walks_disabled;
  MODIFY_SYSTEM_REGISTER(tcr_el1, kDisabled.Mask(), kDisabled(!on));
  arch::InstructionBarrier();
}

ulx_cache_geometry ulx_port_cache_geometry() {
  constexpr Field64 kInstructionLineWords{.shift = 0, .width = 4};  // CTR_EL0, as a logarithm
  constexpr Field64 kLevelOfCoherency{.shift = 24, .width = 3};     // CLIDR_EL1
  constexpr uint64_t kTypesWithData = 0b110;
  constexpr Field64 kLineShiftLess4{.shift = 0, .width = 3};  // CCSIDR_EL1
  constexpr Field64 kLastWay{.shift = 3, .width = 10};
  constexpr Field64 kLastSet{.shift = 13, .width = 15};

  ulx_cache_geometry geometry{
      .instruction_line = size_t{4} << kInstructionLineWords.Get(READ_SYSTEM_REGISTER(ctr_el0))};
  const uint64_t levels = READ_SYSTEM_REGISTER(clidr_el1);
  for (unsigned level = 0; level < kLevelOfCoherency.Get(levels); ++level) {
    if ((levels >> (3 * level) & kTypesWithData) == 0) {
      continue;
    }
    WRITE_SYSTEM_REGISTER(csselr_el1, level << 1);
    arch::InstructionBarrier();
    const uint64_t sizes = READ_SYSTEM_REGISTER(ccsidr_el1);
    const size_t line = size_t{16} << kLineShiftLess4.Get(sizes);
    const size_t bytes = line * (kLastWay.Get(sizes) + 1) * (kLastSet.Get(sizes) + 1);
    geometry.largest_data_cache = std::max(geometry.largest_data_cache, bytes);
    geometry.largest_line = std::max({geometry.largest_line, line, geometry.instruction_line});
  }
  WRITE_SYSTEM_REGISTER(csselr_el1, 0);
  return geometry;
}

[[gnu::noinline]] size_t ulx_backtrace(const ULX_register_frame* frame,
                                       std::span<uint64_t> addresses) {
  size_t count = 0;
  auto add = [&](uint64_t address) {
    if (count < addresses.size()) {
      addresses[count++] = address;
    }
  };
  const FrameRecord* record = frame_record_at(
      frame != nullptr ? frame->fp : reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  if (frame != nullptr) {
    add(frame->pc);
    // A leaf function has pushed no record, so only the link register knows its caller.
    if (ulx_vm_is_executable(frame->lr) && (!record || record->return_address != frame->lr)) {
      add(frame->lr);
    }
  }
  // A damaged chain may be a circle, which the bound on the steps ends.
  for (size_t step = 0; record != nullptr && step < addresses.size(); ++step) {
    if (ulx_vm_is_executable(record->return_address)) {
      add(record->return_address);
    }
    record = frame_record_at(record->caller);
  }
  return count;
}
