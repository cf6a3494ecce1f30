// The 64-bit words on grenn's two mailbox endpoints. Endpoint 32 carries the host's init word at
// start-up and the firmware's doorbell afterwards; endpoint 33 the host's short commands.
#pragma once

#include <cstdint>

#include "base/bits.h"

namespace grenn::abi {

inline constexpr uint32_t kInitEndpoint = 32;
inline constexpr uint32_t kCommandEndpoint = 33;

/// Bits 48-53 of every word on either endpoint.
inline constexpr base::Field64 kMessageType{.shift = 48, .width = 6};

// Endpoint 32, host to firmware: the only word the host sends there.
inline constexpr uint32_t kInitType = 1;
inline constexpr uint64_t kInitValid = uint64_t{1} << 55;
/// The init record's address is the word with these bits all ones.
inline constexpr uint64_t kInitAddressOnes = ~((uint64_t{1} << 44) - 1);

// Endpoint 32, firmware to host: look at the log, event and statistics rings.
inline constexpr uint64_t kDoorbell = 0x0042'0000'0000'0000;

// Endpoint 33, host to firmware.
enum class Command : uint32_t { kKick = 3, kWake = 4, kQuiesce = 5 };
/// Kick: the main event bit to raise (0-2), 3 for none.
inline constexpr base::Field64 kKickEvent{.shift = 0, .width = 2};
inline constexpr uint32_t kKickNoEvent = 3;
/// Kick: the kick counter to increment (0-3), 4 or more for none.
inline constexpr base::Field64 kKickCounter{.shift = 2, .width = 3};
inline constexpr unsigned kKickCounters = 4;
/// Quiesce: must equal the host handoff record's sequence.
inline constexpr base::Field64 kQuiesceSequence{.shift = 0, .width = 44};

constexpr uint64_t MakeCommand(Command type, uint64_t detail) {
  return (uint64_t{static_cast<uint32_t>(type)} << kMessageType.shift) | detail;
}

}  // namespace grenn::abi
