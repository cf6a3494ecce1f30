/*
 * Runs a guarded mode on one core through the two hooks that the constructor installs. The
 * instruction hook hands the gate words to Enter or Exit, which swap stack, masks and program
 * counter; the vector hook answers from the same guarded_ flag. Both compare the power-on count
 * first. Enter and Exit also walk the firmware's own translation tables in simulated memory and
 * rewrite matching descriptors.
 */
#include "sim/core/guarded.h"

#include "base/bits.h"
#include "sim/core/core.h"
#include "sim/core/error.h"

namespace sim {
namespace {

constexpr uint64_t kInstructionBytes = 4;

// Translation control, by half.
struct Half {
  SystemRegister base;
  base::Field64 size_offset;
  base::Field64 walks_disabled;
  base::Field64 granule;
  // The halves encode the granule differently: 2 means 16K in the first and 4K in the second.
  uint64_t granule_4k, granule_16k, granule_64k;
};
constexpr Half kHalves[] = {
    {system_register::kTtbr0,
     {.shift = 0, .width = 6},
     {.shift = 7},
     {.shift = 14, .width = 2},
     0,
     2,
     1},
    {system_register::kTtbr1,
     {.shift = 16, .width = 6},
     {.shift = 23},
     {.shift = 30, .width = 2},
     2,
     1,
     3},
};
// Drops the ASID in the top 16 bits and the CnP flag in bit 0.
constexpr uint64_t kBaseAddressMask = 0x0000'ffff'ffff'fffe;
constexpr uint64_t kOutputAddressMask = 0x0000'ffff'ffff'f000;

// Descriptors.
constexpr uint64_t kValid = 1;
constexpr uint64_t kTableOrPage = 2;
constexpr uint64_t kReadOnly = 1 << 7;  // AP[2]
/// What the firmware's tables give to guarded data: memory attribute 2, EL0 access, never
/// executable at EL1 but not at EL0. AP[2] is left out, since the mode changes it.
constexpr uint64_t kGuardedMask = (7 << 2) | (1 << 6) | base::Bit64(53) | base::Bit64(54);
constexpr uint64_t kGuardedValue = (2 << 2) | (1 << 6) | base::Bit64(53);

// An encoding that is neither 16K nor 64K counts as 4K.
unsigned PageShift(const Half& half, uint64_t control) {
  const uint64_t granule = half.granule.Get(control);
  return granule == half.granule_16k ? 14 : granule == half.granule_64k ? 16 : 12;
}

/// Calls `visit` with the address of each valid leaf descriptor of the tables at `table`. A table
/// where no RAM is, such as that of a base register left at 0, holds nothing.
template <typename Visit>
void WalkLeaves(Bus& memory, uint64_t table, unsigned shift, unsigned page_shift, uint64_t entries,
                const Visit& visit) {
  if (memory.FindWindow(table, entries * 8) == nullptr) {
    return;
  }
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at = table + 8 * i;
    const uint64_t entry = memory.Load<uint64_t>(at);
    if ((entry & kValid) == 0) {
      continue;
    }
    // Above the last level, bit 1 tells a table from a block; at the last level, an entry without
    // it is skipped.
    const bool is_table = shift > page_shift && (entry & kTableOrPage) != 0;
    if (is_table) {
      const uint64_t next = entry & kOutputAddressMask & ~base::LowBits(page_shift);
      // Descriptors are 8 bytes, so a table of one page resolves page_shift - 3 bits: 9 bits and
      // 512 entries for 4K.
      WalkLeaves(memory, next, shift - (page_shift - 3), page_shift,
                 uint64_t{1} << (page_shift - 3), visit);
    } else if (shift == page_shift ? (entry & kTableOrPage) != 0 : true) {
      visit(at, entry);
    }
  }
}

}  // namespace

GuardedExecution::GuardedExecution(Core& core) : core_(core) {
  core.on_undefined_instruction = [this](uint32_t instruction) { return OnUndefined(instruction); };
  core.vector_base_override = [this]() -> std::optional<uint64_t> {
    if (!IsGuarded()) {
      return std::nullopt;
    }
    return core_.implementation_registers[guarded::kVectors];
  };
}

bool GuardedExecution::IsGuarded() {
  FollowPower();
  return guarded_;
}

void GuardedExecution::FollowPower() {
  // A core that is off counts as 0, so both a loss of power and a full cycle between two looks (1
  // to 2) show as a change.
  const uint64_t power_on = core_.IsPowered() ? core_.power_ons() : 0;
  if (power_on != power_on_seen_) {
    power_on_seen_ = power_on;
    guarded_ = false;
    guarded_sp_ = 0;
  }
}

bool GuardedExecution::OnUndefined(uint32_t instruction) {
  FollowPower();
  Cpu& cpu = core_.cpu();
  const bool enabled = (core_.implementation_registers[guarded::kEnable] & 1) != 0;
  if (instruction == guarded::kEnter && enabled && !guarded_) {
    Enter(cpu);
    return true;
  }
  // Leaving does not depend on the enable bit, so guarded code may clear it and still get out.
  if (instruction == guarded::kExit && guarded_) {
    Exit(cpu);
    return true;
  }
  return false;
}

void GuardedExecution::Enter(Cpu& cpu) {
  saved_ = {.return_address = cpu.Pc() + kInstructionBytes,
            .sp = cpu.Sp(),
            .daif = cpu.Pstate() & pstate::kAllMasked};
  cpu.SetPstate(cpu.Pstate() | pstate::kAllMasked);
  cpu.SetSp(guarded_sp_);
  cpu.SetPc(core_.implementation_registers[guarded::kEntry]);
  guarded_ = true;
  ++entries_;
  ProtectGuardedPages(cpu, false);
  core_.clock().Trace(core_.name(), "guarded from {:#x}", saved_.return_address);
}

void GuardedExecution::Exit(Cpu& cpu) {
  ProtectGuardedPages(cpu, true);
  // Must come before SetSp, which replaces the guarded stack pointer.
  guarded_sp_ = cpu.Sp();
  cpu.SetSp(saved_.sp);
  // Only DAIF goes back; other PSTATE bits stay as the guarded code left them.
  cpu.SetPstate((cpu.Pstate() & ~pstate::kAllMasked) | saved_.daif);
  cpu.SetPc(saved_.return_address);
  guarded_ = false;
}

void GuardedExecution::ProtectGuardedPages(Cpu& cpu, bool read_only) {
  const uint64_t control = cpu.Read(system_register::kTcr);
  const bool mmu_on = (cpu.Read(system_register::kSctlr) & 1) != 0;
  for (const Half& half : kHalves) {
    if (!mmu_on || half.walks_disabled.Get(control) != 0) {
      continue;
    }
    const unsigned page_shift = PageShift(half, control);
    const unsigned level_bits = page_shift - 3;
    const unsigned space_bits = 64 - static_cast<unsigned>(half.size_offset.Get(control));
    // The top level's shift: the largest page_shift + k x level_bits below the space's size.
    unsigned top_shift = page_shift;
    // With 4K pages and a size offset of 16, the space has 48 bits: the shift goes 12, 21, 30, 39
    // and stops, as 39 + 9 is not below 48. The top table then has 512 entries.
    while (top_shift + level_bits < space_bits) {
      top_shift += level_bits;
    }
    const uint64_t top = cpu.Read(half.base) & kBaseAddressMask;
    WalkLeaves(core_.bus, top, top_shift, page_shift, uint64_t{1} << (space_bits - top_shift),
               [&](uint64_t at, uint64_t entry) {
                 if ((entry & kGuardedMask) == kGuardedValue) {
                   core_.bus.Store<uint64_t>(at,
                                             read_only ? entry | kReadOnly : entry & ~kReadOnly);
                 }
               });
  }
  // Cached translations could otherwise keep the old permission.
  cpu.Write(system_register::kTlbiVmalle1, 0);
}

}  // namespace sim
