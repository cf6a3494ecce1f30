// The core's external-debug registers, as the halt at start of frame uses them.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk {
namespace debug_registers {
inline constexpr uint64_t kBase = 0x210020000;
inline constexpr base::Register32 kHaltRequest{0x000};
inline constexpr base::Register32 kHaltEnable{0x020};
inline constexpr base::Register32 kLockAccess{0xFB0};
inline constexpr uint32_t kUnlockKey = 0xC5ACCE55;  // the lock-access key of the architecture
}  // namespace debug_registers

inline void DebugRegistersUnlockAndRequest() {
  const base::RegisterBlock block(debug_registers::kBase);
  block.Write(debug_registers::kLockAccess, debug_registers::kUnlockKey);
  block.Write(debug_registers::kHaltRequest, 1);
  block.Write(debug_registers::kHaltEnable, 1);
}

}  // namespace irisk
