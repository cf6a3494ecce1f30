/*
 * Adds the encoder's register window to the channel board and connects each of its lines to the
 * interrupt input for its source.
 */
#include "sim/boards/vexo/vexo_board.h"

#include "ulmex/abi/wrapper_registers.h"
#include "vexo/board.h"

namespace sim {

using namespace vexo::board;

VexoBoard::VexoBoard(Chip& chip, const std::string& image)
    : UlmexChannelBoard(chip, {.image = image},
                        {kScratchRegisters, kDoorbellBlock, kDoorbellSource, kCounterBlock}) {
  core.bus.Map(kRegisterWindow, kRegisterWindowSize, encoder);
  for (auto& [source, line] : encoder.lines) {
    line.Connect(Interrupt(ulmex::kic::ExternalInterrupt(source)));
  }
  // The encoder's registers do not survive a power loss of the wrapper.
  wrapper.on_power_loss = [this] { encoder.ForgetRegisters(); };
}

}  // namespace sim
