// The processor's registers as the exception entry saves them and the crash log shows them.

#pragma once

#include <cstdint>

#include "base/layout.h"

/// Also a thread's context record. Only the first ULX_REGISTER_FRAME_SIZE bytes are the frame.
struct ULX_register_frame {
  uint64_t x[29];
  uint64_t fp;
  uint64_t lr;
  uint64_t sp;
  uint64_t pc;
  uint64_t spsr;
  uint64_t cpacr;
  uint64_t fpsr;
  uint64_t fpcr;
  uint64_t q[32][2];
  uint64_t far;
  uint64_t far_physical;  // all ones when the fault address is not mapped
  uint32_t esr;
};
inline constexpr uint32_t ULX_REGISTER_FRAME_SIZE = 828;
ASSERT_OFFSET(ULX_register_frame, lr, 240);
ASSERT_OFFSET(ULX_register_frame, pc, 256);
ASSERT_OFFSET(ULX_register_frame, cpacr, 272);
ASSERT_OFFSET(ULX_register_frame, q, 296);
ASSERT_OFFSET(ULX_register_frame, far, 808);
ASSERT_OFFSET(ULX_register_frame, esr, ULX_REGISTER_FRAME_SIZE - 4);

/// The frame pointer at which every call chain ends.
inline constexpr uint64_t ULX_BACKTRACE_END_MARK = 0x7777777777777700;

/// "ULXSTACK", which fills every stack before use.
inline constexpr uint64_t ULX_STACK_PATTERN = 0x4b43415453584c55;
