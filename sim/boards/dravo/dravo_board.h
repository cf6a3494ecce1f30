#pragma once

#include <deque>

#include "sim/boards/ulmex/ulmex_board.h"
#include "sim/devices/dravo_shim/shim_block.h"

namespace sim {

/// dravo's coprocessor and its five shim blocks. All but the power manager lose their registers
/// when the core sleeps.
struct DravoBoard : UlmexBoard {
  explicit DravoBoard(Chip& chip);

  /// The FIFO behind a DMA endpoint, given the channels of dravo/board.h.
  DravoShimBlock::Channel& Shim(uint32_t endpoint);
  /// Wires one endpoint's output to another's input.
  void LoopBack(uint32_t tx_endpoint, uint32_t rx_endpoint);

  std::deque<DravoShimBlock> blocks;
  RegisterFile control_block;
  RegisterFile power_manager;
};

}  // namespace sim
