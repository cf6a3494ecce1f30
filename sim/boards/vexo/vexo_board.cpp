#include "sim/boards/vexo/vexo_board.h"

#include "vexo/board.h"

namespace sim {

using namespace vexo::board;

VexoBoard::VexoBoard(Chip& chip, const std::string& image)
    : UlmexChannelBoard(chip, {.image = image},
                        {kScratchRegisters, kDoorbellBlock, kDoorbellSource, kCounterBlock}) {
  core.bus.Map(kRegisterWindow, kRegisterWindowSize, encoder);
  wrapper.on_power_loss = [this] { encoder.ForgetRegisters(); };
}

}  // namespace sim
