/*
 * Maps the mailbox's doorbell and scratch registers and the counters at the addresses that the
 * derived board passes, and connects the mailbox's interrupt. The base board is built first, since
 * its bus and interrupt controller are used here.
 */
#include "sim/boards/ulmex_channels/ulmex_channel_board.h"

#include "ulmex/abi/wrapper_registers.h"
#include "vrm/abi/counter_registers.h"

namespace sim {

UlmexChannelBoard::UlmexChannelBoard(Chip& chip, const UlmexBoardConfig& config,
                                     const ChannelHardware& hardware)
    : UlmexBoard(chip, config) {
  core.bus.Map(hardware.doorbell_block, ChannelMailbox::kDoorbellBlockBytes,
               mailbox.doorbell_registers);
  core.bus.Map(hardware.scratch_registers, ChannelMailbox::kScratchBytes,
               mailbox.scratch_registers);
  core.bus.Map(hardware.counter_block, counter_block::kSize, counters);
  mailbox.any_to_target.Connect(Interrupt(ulmex::kic::ExternalInterrupt(hardware.doorbell_source)));
}

}  // namespace sim
