/*
 * Builds the simulated dravo board on top of UlmexBoard: it maps the register blocks and shim
 * blocks on the core's bus and connects the shims' interrupts. Tests reach a shim channel by its
 * DMA endpoint number, and can join two endpoints so that what one sends the other receives.
 */
#include "sim/boards/dravo/dravo_board.h"

#include "dravo/board.h"

namespace sim {

using namespace dravo::board;
using ulmex::kic::ExternalInterrupt;

DravoBoard::DravoBoard(Chip& chip)
    : UlmexBoard(chip, {.image = "dravo", .wrapper_base = kWrapper}) {
  core.bus.Map(kControlBlock.address, kControlBlock.size, control_block);
  core.bus.Map(kPowerManager.address, kPowerManager.size, power_manager);
  for (const dravo::ShimBlockEntry& entry : kShimBlocks) {
    // The size is read before the block is added, so it is the new block's index. Being a deque,
    // blocks keeps earlier references valid as it grows.
    DravoShimBlock& block = blocks.emplace_back(chip.clock(), entry.fifo_memory_bytes,
                                                blocks.size() >= dravo::kFirstExternalBlock);
    core.bus.Map(entry.registers.address, entry.registers.size, block);
    block.service_interrupt.Connect(Interrupt(ExternalInterrupt(entry.service_interrupt)));
    block.timeout_interrupt.Connect(Interrupt(ExternalInterrupt(entry.timeout_interrupt)));
    block.unavailable_interrupt.Connect(Interrupt(ExternalInterrupt(entry.unavailable_interrupt)));
  }
  wrapper.on_power_loss = [this] {
    control_block.ForgetRegisters();
    for (DravoShimBlock& block : blocks) {
      block.LosePower();
    }
  };
}

DravoShimBlock::Channel& DravoBoard::Shim(uint32_t endpoint) {
  const auto direction = endpoint % 2 == 0 ? dravo::Direction::kTx : dravo::Direction::kRx;
  for (uint32_t type = 0; type < dravo::kDeviceTypeCount; ++type) {
    const dravo::DeviceType& kind = dravo::kDeviceTypes[type];
    for (uint32_t channel = 0; channel < kChannels[type].count; ++channel) {
      // A channel's two directions share an even number: endpoint 7 is the receiving side of the
      // channel whose transmit endpoint is 6.
      if (kind.TxEndpoint(channel) == base::AlignDown(endpoint, 2)) {
        return blocks[kind.block].channel(direction, kChannels[type].first_slot + channel);
      }
    }
  }
  Fail("dravo's endpoint {} has no shim", endpoint);
}

void DravoBoard::LoopBack(uint32_t tx_endpoint, uint32_t rx_endpoint) {
  // The receiver is looked up once, at wiring. This joins one direction only.
  Shim(tx_endpoint).on_transmit = [&rx = Shim(rx_endpoint)](std::span<const uint8_t> bytes) {
    rx.Receive(bytes);
  };
}

}  // namespace sim
