// The five shim blocks, and their three interrupts each.
#pragma once

#include <cstdint>

#include "dravo/abi/shim_registers.h"
#include "dravo/abi/tables.h"
#include "ulmex/kernel/device.h"

namespace dravo {

class DravoShim;

/// Every shim also has an index across all blocks, by which logs and statistics know it.
inline constexpr uint32_t kMaxShims = 64;

struct ShimBlock {
  /// The block's shims of one direction.
  struct Side {
    DravoShim* shims[shim::kSlots] = {};
    uint32_t unmasked = 0;  // a bit for each slot
    uint32_t next_free_fifo = 0;
  };

  uint32_t number;
  ULX_device device = {};
  ShimBlockEntry description = {};
  uint32_t first_index = 0;  // of slot 0
  uint32_t end_index = 0;
  bool enabled = false;  // an external block has been brought up
  Side sides[std::size(kDirections)] = {};

  Side& side(Direction direction) { return sides[base::ToUnderlying(direction)]; }
  bool external() const { return number >= kFirstExternalBlock; }
  bool mapped() const { return ULX_dev_is_mapped(&device); }
  bool anyUnmasked() const { return (sides[0].unmasked | sides[1].unmasked) != 0; }

  base::RegisterBlock interruptGroup() const {
    return device.registers().SubBlock(external() ? shim::kExternalGroup : shim::kInternalGroup);
  }
};

extern ShimBlock dravo_shim_blocks[kBlockCount];

/// An unknown type stops the firmware.
ShimBlock& dravo_type_block(uint32_t type);

/// Set a block's interrupts up and program its shims: after the host's table, after a sleep, and
/// for an external block whenever its first stream starts.
void dravo_shim_init_internal_blocks();
void dravo_shim_block_enable_external(ShimBlock& block);

/// The block in front of the shims. Reading it makes sure that earlier writes have reached them.
extern ULX_device dravo_control_block;
void dravo_control_block_barrier();

// For the crash log.
void dravo_shim_machine_check_dump();
void dravo_shim_states_dump();

}  // namespace dravo
