// What the core probe can be asked to do, and the device that its tests give it.
#pragma once

#include "base/registers.h"

namespace core_probe {

enum Case : uint32_t {
  kDataAbort,
  kChecksum,
  kWideAccess,
  kTimer,  // the argument is the tick to wake at
  kRuntime,
  kCountStarts,
  kTakeTurns,  // the argument is 0 or 1, this core's turn
  kStraightCode,
  kHang,
  kStrayAccess,
  kGuarded,  // the argument is a GuardedCase
  kRewrittenCode,
};

enum GuardedCase : uint64_t { kGuardedRoundTrip, kEnterWhileDisabled, kExitWhileNormal };

/// The page that only guarded code may write.
inline constexpr uint64_t kGuardedPage = 0xc000'0000;

inline constexpr uint64_t kSharedCounter = 0x4000'0000;  // in the host's memory
inline constexpr uint64_t kTurns = 200;

inline constexpr uint64_t kDeviceBase = 0x2'0000'0000;
inline constexpr base::Register64 kFifo{0x0};
inline constexpr base::Register32 kAcknowledge{0x8};

}  // namespace core_probe
