// What the host finds at the top of main memory after a crash.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

inline constexpr uint64_t kCoreDumpAreaSize = 0x4000;

/// The host writes kCoreDumpReady into the request register and raises its core-dump interrupt.
inline constexpr uint64_t kCoreDumpRequestRegister = 5;
inline constexpr uint64_t kCoreDumpStatusRegister = 6;
inline constexpr uint32_t kCoreDumpReady = 0x8042006;
inline constexpr uint32_t kCoreDumpReadyAfterAssertion = 0x8042007;

inline constexpr uint64_t kCoreDumpHostMemoryBase = 0x100000000;

/// The registers are zero unless a processor exception caused the dump.
struct sCoreDump {
  uint64_t x[30];
  uint64_t lr;
  uint64_t sp;  // given as X29 - 16
  uint64_t pc;  // given as LR
  uint64_t spsr;
  uint64_t reserved;
  uint64_t hostMemoryBase;
  uint64_t reservedTail[2];
};
ASSERT_OFFSET(sCoreDump, lr, 30 * 8);
ASSERT_OFFSET(sCoreDump, hostMemoryBase, 35 * 8);
ASSERT_SIZE(sCoreDump, 38 * 8);

}  // namespace vrm
