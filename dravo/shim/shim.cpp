// Setting a shim up, and its interrupt mask. The data path is in shim_service.cpp.

#include "dravo/shim/shim.h"

#include <algorithm>
#include <utility>

#include "dravo/control/text_log.h"
#include "dravo/shim/shim_block.h"
#include "ulmex/ambrel/ambrel.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"

namespace dravo {

using namespace shim;

DravoFifoShim::DravoFifoShim(uint32_t type, Direction direction, uint32_t slot,
                             uint32_t endpoint_number)
    : type_(type),
      direction_(direction),
      block_(dravo_type_block(type)),
      slot_(slot),
      index_(block_.first_index + slot),
      name_(endpoint_number) {
  block_.side(direction).shims[slot] = this;
}

bool DravoFifoShim::external() const { return block_.external(); }

bool DravoFifoShim::prefetches() const { return type_ == kSpi || type_ == kUart; }

base::RegisterBlock DravoFifoShim::registers() const {
  return block_.device.registers().SubBlock(ChannelOffset(slot_, direction_));
}

base::RegisterBlock DravoFifoShim::dataWindow() const {
  return block_.device.registers().SubBlock(DataOffset(slot_, direction_));
}

void DravoFifoShim::dravo_shim_configure(const ShimConfig& config) {
  _ulx_ambrel_record(kTraceShimConfigured, 1, index_);
  checkConfig(config);
  prepareBlock();

  const ULX_interrupt_guard masked;
  const bool was_enabled = dravo_shim_irq_disable();
  std::ranges::copy(config.control, control_);
  fifo_bytes_ = config.fifo_bytes;
  chooseLevels(config);
  if (!fifo_offset_) {
    dravo_shim_fifo_alloc();
  }
  dravo_shim_reset();
  if (was_enabled) {
    dravo_shim_irq_enable();
  }
}

void DravoFifoShim::checkConfig(const ShimConfig& config) const {
  if (fifo_offset_ && config.fifo_bytes != fifo_bytes_) {
    ULX_abort("Attempt to reconfigure Shim %s(%d) fifo size", name_.text, index_);
  }
  if (config.fifo_bytes == 0) {
    ULX_abort("Configuring Shim %s(%d) without a fifo", name_.text, index_);
  }
  if (config.trigger_bytes > config.fifo_bytes) {
    ULX_abort("Configuring Shim %s(%d) with trigger > fifo", name_.text, index_);
  }
  if (config.limit_bytes > config.fifo_bytes) {
    ULX_abort("Configuring Shim %s(%d) with limit > fifo", name_.text, index_);
  }
}

/// An external block may have been switched off whenever none of its shims was at work.
void DravoFifoShim::prepareBlock() {
  ULX_dev_map_registers(&block_.device);
  if (!block_.mapped()) {
    ULX_abort("Attempt to configure shim %d but not mapped\n", block_.number);
  }
  if (block_.external() && !block_.anyUnmasked()) {
    dravo_shim_block_enable_external(block_);
  }
}

/// The headroom keeps a TX FIFO within its limit, yet leaves room for a word at every trigger.
void DravoFifoShim::chooseLevels(const ShimConfig& config) {
  const uint32_t size = config.fifo_bytes;
  const uint32_t trigger = config.trigger_bytes;
  const uint32_t limit = config.limit_bytes;
  if (!transmits()) {
    trigger_ = std::min(trigger, limit);
  } else if (trigger > size - trigger) {
    headroom_ =
        trigger < kFifoWordBytes ? size - limit : std::min(trigger - kFifoWordBytes, size - limit);
    trigger_ = trigger;
  } else {
    headroom_ = size - std::min(size, std::max(limit, trigger + kFifoWordBytes));
    trigger_ = std::min(trigger + headroom_, size - trigger);
  }
}

void DravoFifoShim::dravo_shim_fifo_alloc() {
  if (fifo_bytes_ % kFifoWordBytes != 0) {
    ULX_abort("Fifo size request not valid");
  }
  uint32_t& next_free = block_.side(direction_).next_free_fifo;
  const uint32_t memory = block_.description.fifo_memory_bytes;
  if (!base::FitsWithin(next_free, fifo_bytes_, memory)) {
    ULX_abort("Fifo allocation overflow %d:%d", next_free + fifo_bytes_, memory);
  }
  fifo_offset_ = std::exchange(next_free, next_free + fifo_bytes_);
}

void DravoFifoShim::program() {
  if (!block_.mapped()) {
    return;
  }
  const base::RegisterBlock channel = registers();
  channel.Write(kEnable, 0);
  dravo_control_block_barrier();
  channel.Write(kEnable, 0);
  if (fifo_offset_) {
    channel.Write(kControl0, control_[0]);
    channel.Write(kPlacement, kFifoSizeWords(fifo_bytes_ / kFifoWordBytes) |
                                  kFifoOffsetWords(*fifo_offset_ / kFifoWordBytes));
    channel.Write(kTrigger, trigger_);
    channel.Write(kControl1, control_[1]);
  }
  channel.Write(kEnable, 1);
}

void DravoFifoShim::dravo_shim_reset() {
  dravo_shim_irq_disable();
  for (Page* page : {std::exchange(finished_, nullptr), std::exchange(current_, nullptr)}) {
    if (page != nullptr) {
      pages_->release(page);
    }
  }
  program();
}

void DravoFifoShim::dravo_shim_kick(bool paused) {
  if (current_ == nullptr) {
    setTrigger(transmits() ? trigger_ : 1);
    starved_ = false;
  }
  if (!paused) {
    dravo_shim_irq_enable();
  }
}

bool DravoFifoShim::dravo_shim_irq_disable() {
  const ULX_interrupt_guard masked;  // the block's mask is shared with its other shims
  // An external block is not mapped until its first stream starts.
  if (block_.mapped()) {
    registers().Write(kInterruptEnable, 0);
    dravo_control_block_barrier();
    block_.interruptGroup().Write(kMask[direction_], base::Bit(slot_));
  }
  block_.side(direction_).unmasked &= ~base::Bit(slot_);
  return std::exchange(interrupt_enabled_, false);
}

void DravoFifoShim::dravo_shim_irq_enable() {
  const ULX_interrupt_guard masked;
  block_.interruptGroup().Write(kUnmask[direction_], base::Bit(slot_));
  registers().Write(kInterruptEnable, 1);
  block_.side(direction_).unmasked |= base::Bit(slot_);
  interrupt_enabled_ = true;
}

void DravoFifoShim::timeout() { ULX_abort("Shim %s(%d) Timeout!\n", name_.text, index_); }

void DravoFifoShim::unavailable() {
  dravo_log_printf("Shim %s(%d) Unavailable\n", name_.text, index_);
}

void DravoFifoShim::dump() const {
  dravo_log_printf("%s : %s\n", name_.text, interrupt_enabled_ ? "Enabled" : "Disabled");
  dravo_log_printf("Current Page:\n");
  if (current_ == nullptr) {
    dravo_log_printf("None\n\n");
    return;
  }
  dravo_log_printf("\n");
  current_->dump();
  dravo_log_printf("\tOffset: 0x%08x\n\n", current_->offset);
}

}  // namespace dravo
