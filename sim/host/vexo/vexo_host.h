#pragma once

#include "sim/boards/vexo/vexo_board.h"
#include "sim/host/ulmex_channels/ulmex_channel_host.h"

namespace sim {

/// The host's driver for vexo: the framework's channels on Ulmex.
class VexoHost : public UlmexChannelHost {
 public:
  explicit VexoHost(VexoBoard& board) : UlmexChannelHost(board), board_(board) {}

  VexoBoard& board() const { return board_; }

 private:
  VexoBoard& board_;
};

}  // namespace sim
