// The processor under the names that the framework and its users know. Nothing here blocks, and an
// interrupt handler may use all of it.
#pragma once

#include <cstddef>

#include "arch/cache.h"
#include "arch/cpu.h"

namespace vrm {

/// Returns whether IRQs were enabled. For a scope, prefer arch::IrqMask.
inline bool ArmDisableInterrupts() { return arch::DisableIrqs(); }
inline void ArmEnableInterrupts() { arch::EnableIrqs(); }
inline bool ArmGetInterruptState() { return arch::IrqsEnabled(); }

// Each of these covers every line that the range touches, and returns the address.

/// Before the host or a DMA reads what the firmware wrote.
inline const void* WriteBackDataCacheRange(const void* address, size_t length) {
  arch::CleanDataCache(address, length);
  arch::InstructionBarrier();
  return address;
}

/// Before the firmware reads what the host or a DMA wrote.
inline const void* InvalidateDataCacheRange(const void* address, size_t length) {
  arch::InvalidateDataCache(address, length);
  arch::InstructionBarrier();
  return address;
}

inline const void* WriteBackInvalidateDataCacheRange(const void* address, size_t length) {
  arch::CleanInvalidateDataCache(address, length);
  arch::InstructionBarrier();
  return address;
}

/// The whole data cache, by set and way. Asked for neither, it cleans.
inline void arm_do_whole_dcache(bool clean, bool invalidate) {
  using enum arch::CacheOperation;
  arch::MaintainWholeDataCache(!invalidate ? kClean : clean ? kCleanInvalidate : kInvalidate);
}

enum eArmCacheType { kArmCacheWriteBack, kArmCacheTypeUnknown };
enum eArmCacheArchitecture { kArmCacheUnified, kArmCacheSeparate, kArmCacheArchitectureUnknown };

constexpr eArmCacheType ArmCacheType() { return kArmCacheWriteBack; }
constexpr eArmCacheArchitecture ArmCacheArchitecture() { return kArmCacheSeparate; }
constexpr size_t ArmDataCacheSize() { return 0x8000; }
constexpr size_t ArmInstructionCacheSize() { return 0x8000; }
constexpr size_t ArmDataCacheLineLength() { return arch::kCacheLineBytes; }
constexpr size_t ArmInstructionCacheLineLength() { return arch::kCacheLineBytes; }

}  // namespace vrm
