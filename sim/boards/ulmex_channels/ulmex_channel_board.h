#pragma once

#include "sim/boards/ulmex/ulmex_board.h"
#include "sim/devices/channel_mailbox/channel_mailbox.h"
#include "sim/devices/counter_block/counter_block.h"

namespace sim {

/// The same addresses as in the image's vrm_config.h.
struct ChannelHardware {
  uint64_t scratch_registers;
  uint64_t doorbell_block;
  unsigned doorbell_source;
  uint64_t counter_block;
};

/// An Ulmex coprocessor whose firmware serves the host over channels. An image's board derives from
/// it and maps its own devices.
struct UlmexChannelBoard : UlmexBoard {
  UlmexChannelBoard(Chip& chip, const UlmexBoardConfig& config, const ChannelHardware& hardware);

  ChannelMailbox mailbox;
  CounterBlock counters{core};
};

}  // namespace sim
