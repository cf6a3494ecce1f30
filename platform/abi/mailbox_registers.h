// The scratch registers and doorbells that a coprocessor shares with its host.
#pragma once

#include "base/registers.h"

namespace mailbox_block {

/// From the first scratch register; see handshake::Scratch for their uses.
inline constexpr base::Register32 kScratch{0};

// From the start of the block. Each register has a bit per doorbell.
inline constexpr base::Register32 kToTarget{0xA00};  // reads what is ringing; writing rings
inline constexpr base::Register32 kToTargetClear{0xA04};
inline constexpr base::Register32 kToHost{0xA08};  // likewise
inline constexpr base::Register32 kToHostClear{0xA0C};

}  // namespace mailbox_block
