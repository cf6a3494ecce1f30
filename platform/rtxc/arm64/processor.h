// Processor controls that only start-up, the memory map and power management need.
#pragma once

#include <cstdint>

#include "arch/cpu.h"
#include "vrm/bsp/processor.h"

namespace vrm {

// Issues no barrier; the caller has to wait for completion, as ArmInvalidateTlb does.
inline void ArmInvalidateInstructionCache() { asm volatile("ic iallu" ::: "memory"); }

// One data barrier waits for both invalidations, and the instruction barrier then discards what
// was already fetched. The TLB operation reaches this core only.
inline void ArmInvalidateTlb() {
  ArmInvalidateInstructionCache();
  asm volatile("tlbi vmalle1" ::: "memory");
  arch::DataSyncBarrier();
  arch::InstructionBarrier();
}

// The macro takes the bits to clear, then the bits to set. The barrier makes the following
// instructions run with translation on.
inline void ArmEnableMmu() {
  MODIFY_SYSTEM_REGISTER(sctlr_el1, 0, arch::sctlr::kMmu);
  arch::InstructionBarrier();
}

/// Only for code whose stack and data lie at their physical addresses.
inline void ArmDisableMmu() {
  asm volatile("tlbi vmalle1" ::: "memory");
  MODIFY_SYSTEM_REGISTER(sctlr_el1, arch::sctlr::kMmu, 0);
  arch::InstructionBarrier();
}

// Clears the bit and sets it again if wanted. It only switches: lines already held are neither
// written back nor invalidated, so dirty data must be cleaned by the caller before the data cache
// goes off.
inline void ArmSwitchCache(uint64_t cache, bool on) {
  MODIFY_SYSTEM_REGISTER(sctlr_el1, cache, on ? cache : 0);
  arch::DataSyncBarrier();
  arch::InstructionBarrier();
}
inline void ArmEnableInstructionCache() { ArmSwitchCache(arch::sctlr::kInstructionCache, true); }
inline void ArmDisableInstructionCache() { ArmSwitchCache(arch::sctlr::kInstructionCache, false); }
inline void ArmEnableDataCache() { ArmSwitchCache(arch::sctlr::kDataCache, true); }
inline void ArmDisableDataCache() { ArmSwitchCache(arch::sctlr::kDataCache, false); }

/// This core's branch prediction cannot be switched.
inline void ArmEnableBranchPrediction() {}
inline void ArmDisableBranchPrediction() {}

// Bit 2 of the mask stands for SError; IRQ and FIQ masking is left as it is.
inline void ArmEnableAsynchExceptions() { asm volatile("msr daifclr, #4" ::: "memory"); }
inline void ArmDisableAsynchExceptions() { asm volatile("msr daifset, #4" ::: "memory"); }

inline uint64_t ArmGetVectorBase() { return READ_SYSTEM_REGISTER(vbar_el1); }
// After the barrier, any new exception goes through the new table. The architecture requires the
// table to be 2 KiB aligned.
inline void ArmSetVectorBase(const void* table) {
  WRITE_SYSTEM_REGISTER(vbar_el1, reinterpret_cast<uintptr_t>(table));
  arch::InstructionBarrier();
}

// Holds eight one-byte memory types, from which a descriptor's attribute index picks one.
inline void SetEL1MAIR(uint64_t attributes) {
  WRITE_SYSTEM_REGISTER(mair_el1, attributes);
  arch::InstructionBarrier();
}

inline uint64_t ArmGetTranslationControlRegisterEL1() { return READ_SYSTEM_REGISTER(tcr_el1); }
// Has no barrier, unlike its neighbours, so one must follow before the MMU is enabled.
inline void ArmSetTranslationControlRegisterEL1(uint64_t control) {
  WRITE_SYSTEM_REGISTER(tcr_el1, control);
}

inline uint64_t ArmGetTranslationTableBaseAddress() { return READ_SYSTEM_REGISTER(ttbr0_el1); }
// Takes the table for the lower address range and zeroes the upper range's base. One barrier
// covers both writes.
inline void ArmSetTranslationTableBaseAddress(const void* table) {
  WRITE_SYSTEM_REGISTER(ttbr0_el1, reinterpret_cast<uintptr_t>(table));
  WRITE_SYSTEM_REGISTER(ttbr1_el1, 0);
  arch::InstructionBarrier();
}

inline void ArmProcessorFeature(uint64_t* out) { *out = READ_SYSTEM_REGISTER(id_aa64pfr0_el1); }

// Single cache lines, by address or by set/way word. None issues a barrier.
#define ARM_DEFINE_LINE_OPERATION(name, operation) \
  inline void name(uint64_t line) { asm volatile("dc " #operation ", %0" ::"r"(line) : "memory"); }
// The ivac and isw forms may discard a dirty line without writing it back, which loses its data.
// The civac and cisw forms write it back first, and the cvac, cvau and csw forms write it back and
// keep it.
ARM_DEFINE_LINE_OPERATION(ArmInvalidateDataCacheEntryByMVA, ivac)
ARM_DEFINE_LINE_OPERATION(ArmCleanDataCacheEntryByMVA, cvac)
ARM_DEFINE_LINE_OPERATION(ArmCleanDataCachePAUEntryByMVA, cvau)
ARM_DEFINE_LINE_OPERATION(ArmCleanInvalidateDataCacheEntryByMVA, civac)
ARM_DEFINE_LINE_OPERATION(ArmInvalidateDataCacheEntryBySetWay, isw)
ARM_DEFINE_LINE_OPERATION(ArmCleanInvalidateDataCacheEntryBySetWay, cisw)
ARM_DEFINE_LINE_OPERATION(ArmCleanDataCacheEntryBySetWay, csw)
#undef ARM_DEFINE_LINE_OPERATION

}  // namespace vrm
