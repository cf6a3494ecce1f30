/*
 * Turns a line number into a word and a bit of the interrupt controller's software-set registers,
 * and writes that bit.
 */
#include "sim/boards/lumo/lumo_board.h"

#include "ulmex/abi/wrapper_registers.h"

namespace sim {

void LumoBoard::RingExternal(uint32_t line) {
  namespace kic = ulmex::kic;
  wrapper.kic.Write(kic::kSoftwareSet[line / kic::kLinesPerWord].offset, sizeof(uint32_t),
                    base::Bit(line % kic::kLinesPerWord));
}

}  // namespace sim
