// The commands that every algorithm filter takes, by the same codes whether or not its commands
// carry a channel. The focus filter takes the first five; its code 5 is a command of its own.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/CCommandProxy.h"

namespace irisk {

/// A property access: the executor fills `value` for a read.
struct sPropertyArgs {
  uint32_t id;
  uint32_t value;
};
ASSERT_SIZE(sPropertyArgs, 8);

inline constexpr unsigned kMultiCamSessionSlots = 6;
inline constexpr uint8_t kNoSession = 0xFF;

/// The session of each of the six camera channels, 0xFF where a camera is in none.
struct sMultiCamSessionArgs {
  uint8_t sessions[kMultiCamSessionSlots];
};
ASSERT_SIZE(sMultiCamSessionArgs, 6);

/// The six entries that the sessions of the first `count` cameras in `list` give (at most 6);
/// the others, or all when `list` is null, are in none.
sMultiCamSessionArgs MultiCamSessionMake(uint8_t count, const uint8_t* list);

namespace algo_cmd {
using Reset = sCommand<0>;
using UpdateSuspend = sCommand<1>;
using UpdateResume = sCommand<2>;
using PropertyWrite = sCommand<3, sPropertyArgs>;
using PropertyRead = sCommand<4, sPropertyArgs>;
using ProcessFreqSet = sCommand<5, sValueArgs<uint16_t>>;  // process every n-th frame
}  // namespace algo_cmd

}  // namespace irisk
