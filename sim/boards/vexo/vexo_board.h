#pragma once

#include "sim/boards/ulmex_channels/ulmex_channel_board.h"
#include "sim/devices/vexo_encoder/vexo_encoder.h"

namespace sim {

/// vexo's coprocessor: the channel hardware of the framework and the encoder's register window.
struct VexoBoard : UlmexChannelBoard {
  explicit VexoBoard(Chip& chip, const std::string& image = "vexo");

  VexoEncoder encoder{core.chip()};
};

}  // namespace sim
