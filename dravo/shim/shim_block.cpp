/*
 * Keeps the table of shim blocks and turns their three interrupt lines into calls on the
 * individual shims. A handler scans the status registers of all usable blocks, maps each set bit
 * to the shim in that slot and calls its virtual method, so the copying itself happens in the
 * shim. Set-up must come first for a block: it writes the interrupt groups, attaches the handlers
 * and programs the registered shims before it enables the lines. The block table is shared by
 * interrupt handlers, set-up and the crash dumps.
 */
#include "dravo/shim/shim_block.h"

#include <bit>
#include <iterator>
#include <optional>

#include "dravo/control/perf.h"
#include "dravo/control/text_log.h"
#include "dravo/shim/shim.h"
#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"

namespace dravo {

using namespace shim;

// A block's number must equal its position: external() goes by the number, while the set-up of
// internal blocks goes by the position.
constinit ShimBlock dravo_shim_blocks[kBlockCount] = {{0}, {1}, {2}, {3}, {4}};
constinit ULX_device dravo_control_block;

namespace {

using ulmex::kic::ExternalInterrupt;

/// An external block may be without power unless one of its shims is at work.
bool dravo_shim_block_usable(const ShimBlock& block) {
  return block.mapped() && (!block.external() || (block.enabled && block.anyUnmasked()));
}

/// Calls `visit(shim, direction, index)` for each shim of a usable block that has its bit set in
/// one of the two status registers. Returns whether there was any.
template <typename Visit>
bool ForEachFlagged(RegisterPair status, Visit visit) {
  bool any = false;
  for (ShimBlock& block : dravo_shim_blocks) {
    for (const Direction direction : kDirections) {
      // The status is a snapshot, so a shim flagged after this read waits for another pass.
      // Clearing the lowest set bit each round visits slots in rising order: 0b1010 gives slot 1,
      // then slot 3.
      uint32_t bits =
          dravo_shim_block_usable(block) ? block.interruptGroup().Read(status[direction]) : 0;
      for (; bits != 0; bits &= bits - 1) {
        const uint32_t slot = std::countr_zero(bits);
        // A bit for an empty slot is skipped and does not count as found; otherwise such a bit, if
        // it stayed set, would keep the service handler looping for ever.
        if (DravoShim* flagged = block.side(direction).shims[slot]) {
          visit(*flagged, direction, block.first_index + slot);
          any = true;
        }
      }
    }
  }
  return any;
}

void EnableInUsableBlocks(uint32_t ShimBlockEntry::*line) {
  for (const ShimBlock& block : dravo_shim_blocks) {
    if (dravo_shim_block_usable(block)) {
      ULX_interrupt_enable(ExternalInterrupt(block.description.*line));
    }
  }
}

void Service(DravoShim& flagged, Direction direction, uint32_t index) {
  std::optional<PerfStopwatch> stopwatch;
  // Two statistics entries for each index, one per direction. A shim whose entry would lie past
  // the table is still serviced, only without being timed.
  if (const uint32_t slot = 2 * index + base::ToUnderlying(direction);
      slot < std::size(dravo_statistics.service)) {
    stopwatch.emplace(dravo_statistics.service[slot]);
  }
  direction == Direction::kTx ? flagged.serviceTx() : flagged.serviceRx();
}

// Each of the handlers looks at every block, whichever raised it.

void dravo_shim_service_interrupt(void*) {
  {
    const PerfStopwatch stopwatch(dravo_statistics.in_interrupts);
    // Repeats until a whole pass finds nothing, which picks up shims that became flagged while
    // others were being serviced.
    while (ForEachFlagged(kServiceStatus, Service)) {
    }
  }
  // Usability is tested again here. If servicing has masked the last shim of an external block,
  // that block's line is not enabled by this call.
  EnableInUsableBlocks(&ShimBlockEntry::service_interrupt);
}

void dravo_shim_timeout_interrupt(void*) {
  ForEachFlagged(kTimeoutStatus,
                 [](DravoShim& flagged, Direction, uint32_t) { flagged.timeout(); });
  EnableInUsableBlocks(&ShimBlockEntry::timeout_interrupt);
}

/// One register of every usable block, with a bit for each shim's index.
unsigned long long Gather(base::Register32 reg, bool in_group) {
  uint64_t bits = 0;
  for (const ShimBlock& block : dravo_shim_blocks) {
    // Keeps the shift below 64, beyond which it would be undefined.
    if (dravo_shim_block_usable(block) && block.first_index < kMaxShims) {
      const base::RegisterBlock registers =
          in_group ? block.interruptGroup() : block.device.registers();
      // Widened before the shift so that high bits survive: with a first index of 40, slot 3 lands
      // in bit 43.
      bits |= uint64_t{registers.Read(reg)} << block.first_index;
    }
  }
  return bits;
}

// A macro rather than a constant, so that the abort message can join it to its own literals.
#define UNAVAILABLE_FORMAT                                                        \
  "MASK tx: 0x%08llx MASK rx: 0x%08llx RAW tx: 0x%08llx RAW rx: 0x%08llx MASKED " \
  "tx: 0x%08llx MASKED rx: 0x%08llx"

void dravo_shim_unavailable_interrupt(void*) {
  using enum Direction;
  // All six values are read before any shim's handler runs, so the log and the abort message show
  // the same state, untouched by what those handlers do.
  const auto mask_tx = Gather(kUnavailableMask[kTx], true);
  const auto mask_rx = Gather(kUnavailableMask[kRx], true);
  const auto raw_tx = Gather(kUnavailableRaw[kTx], false);
  const auto raw_rx = Gather(kUnavailableRaw[kRx], false);
  const auto masked_tx = Gather(kUnavailableStatus[kTx], true);
  const auto masked_rx = Gather(kUnavailableStatus[kRx], true);
  dravo_log_printf(UNAVAILABLE_FORMAT, mask_tx, mask_rx, raw_tx, raw_rx, masked_tx, masked_rx);
  ForEachFlagged(kUnavailableStatus,
                 [](DravoShim& flagged, Direction, uint32_t) { flagged.unavailable(); });
  ULX_abort("Shim DMA unavailable error: " UNAVAILABLE_FORMAT "\n", mask_tx, mask_rx, raw_tx,
            raw_rx, masked_tx, masked_rx);
}

struct BlockInterrupt {
  uint32_t ShimBlockEntry::*line;
  ULX_interrupt_handler handler;
};

constexpr BlockInterrupt kInterrupts[] = {
    {&ShimBlockEntry::service_interrupt, dravo_shim_service_interrupt},
    {&ShimBlockEntry::timeout_interrupt, dravo_shim_timeout_interrupt},
    {&ShimBlockEntry::unavailable_interrupt, dravo_shim_unavailable_interrupt},
};

void SetUpGroup(base::RegisterBlock group, uint32_t unavailable_mask) {
  const struct {
    RegisterPair pair;
    uint32_t value;
  } writes[] = {{kServiceSetup, UINT32_MAX},
                {kTimeoutSetup, UINT32_MAX},
                {kUnavailableMask, unavailable_mask}};
  for (const auto& [pair, value] : writes) {
    group.Write(pair[Direction::kTx], value);
    group.Write(pair[Direction::kRx], value);
  }
}

// The lines are enabled last, so that no interrupt arrives through them from this set-up before
// the handlers are attached and the shims programmed.
void dravo_shim_block_init(ShimBlock& block) {
  if (!block.mapped()) {
    return;
  }
  // Every block gets its external group written; an internal block gets its internal group as
  // well, with zero for the unavailable mask. interruptGroup() later picks just one of the two.
  SetUpGroup(block.device.registers().SubBlock(kExternalGroup), UINT32_MAX);
  if (!block.external()) {
    SetUpGroup(block.device.registers().SubBlock(kInternalGroup), 0);
  }
  for (const auto& [line, handler] : kInterrupts) {
    ULX_interrupt_attach(ExternalInterrupt(block.description.*line), handler, &block);
  }
  for (const ShimBlock::Side& side : block.sides) {
    for (DravoShim* member : side.shims) {
      if (member != nullptr) {
        member->program();
      }
    }
  }
  for (const BlockInterrupt& interrupt : kInterrupts) {
    ULX_interrupt_enable(ExternalInterrupt(block.description.*interrupt.line));
  }
}

void DumpShimsAt(ShimBlock& block, uint32_t slot) {
  for (const Direction direction : {Direction::kTx, Direction::kRx}) {
    if (const DravoShim* member = block.side(direction).shims[slot]) {
      dravo_log_printf(direction == Direction::kTx ? "Index %d: M2D\n" : "Index %d: D2M\n",
                       block.first_index + slot);
      member->dump();
    }
  }
}

}  // namespace

ShimBlock& dravo_type_block(uint32_t type) {
  // Checked before the lookup, since the type indexes a table directly.
  if (type >= kDeviceTypeCount) {
    ULX_abort("Unknown device type: %d\n", type);
  }
  return dravo_shim_blocks[kDeviceTypes[type].block];
}

void dravo_shim_init_internal_blocks() {
  // The span covers only the blocks before the first external one.
  for (ShimBlock& block : std::span(dravo_shim_blocks, kFirstExternalBlock)) {
    dravo_shim_block_init(block);
  }
}

void dravo_shim_block_enable_external(ShimBlock& block) {
  block.enabled = true;
  dravo_shim_block_init(block);
}

void dravo_control_block_barrier() {
  if (ULX_dev_is_mapped(&dravo_control_block)) {
    constexpr base::Register32 kFirstRegister{0};
    dravo_control_block.registers().Read(kFirstRegister);
    dravo_control_block.registers().Read(kFirstRegister);
  }
}

void dravo_shim_machine_check_dump() {
  for (const ShimBlock& block : dravo_shim_blocks) {
    const base::RegisterBlock registers = block.device.registers();
    // An unusable block counts as status zero without a register access, as it may have no power.
    if (const uint32_t status =
            dravo_shim_block_usable(block) ? registers.Read(kAxiErrorStatus) : 0) {
      dravo_log_printf(
          "Shim machine check: AXI_Error_Status 0x%08x  AWADDR 0x%08x AWID 0x%08x ARADDR 0x%08x "
          "ARID 0x%08x",
          status, registers.Read(kAxiWriteAddress), registers.Read(kAxiWriteId),
          registers.Read(kAxiReadAddress), registers.Read(kAxiReadId));
    }
  }
}

void dravo_shim_states_dump() {
  dravo_log_printf("Shim states:\n");
  // In the order of their indices, which is that of the device types.
  const ShimBlock* previous = nullptr;
  for (uint32_t type = 0; type < kDeviceTypeCount; ++type) {
    ShimBlock& block = dravo_type_block(type);
    // Consecutive types can share a block, and comparing with the previous one dumps it once:
    // types on blocks 0, 0, 1 give two dumps. This relies on the types of a block being adjacent
    // in the table.
    for (uint32_t slot = 0; slot < kSlots && &block != previous; ++slot) {
      DumpShimsAt(block, slot);
    }
    previous = &block;
  }
}

}  // namespace dravo
