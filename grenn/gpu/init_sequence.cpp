/*
 * Brings the GPU's registers to their working state by replaying the host's record list and then
 * laying the firmware's own words over it, with hardware-record options choosing among variants.
 * ColthConfigCopy takes a snapshot of the host's configuration into grenn_state.config. The gating
 * load reads that snapshot, while the counter selection and the masked list read the host's block
 * directly, so a due copy has to be taken before the sequence if the gating units are to see it.
 * Register access goes through blocks built from host-supplied addresses in grenn_state, which
 * must be filled in first.
 */
#include "grenn/gpu/init_sequence.h"

#include <cstring>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "grenn/abi/init.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/timebase.h"

namespace grenn {
namespace {

using base::Bit64;
using base::LowBits;
using base::Register32;
using base::Register64;

void host_sequence() {
  const auto* record =
      reinterpret_cast<const volatile abi::SequenceRecord*>(grenn_state.host.init.init_sequence);
  const base::RegisterBlock gpu = grenn_gpu();
  // The list carries no length: only a kEnd record stops the walk, and a type not known here stops
  // the firmware.
  for (;; ++record) {
    switch (record->type) {
      case abi::kEnd:
        return;
      case abi::kWrite32:
        gpu.Write(Register32{record->offset}, static_cast<uint32_t>(record->value));
        break;
      case abi::kWrite64:
        gpu.Write(Register64{record->offset}, record->value);
        break;
      case abi::kWriteShifted:
        gpu.Write(Register64{record->offset},
                  base::ShiftRight(uint64_t{record->value}, record->shift));
        break;
      default:
        ULX_abort("ColthAInitSequence unknown seq type %u", static_cast<unsigned>(record->type));
    }
  }
}

void slot_selects(uint32_t value) {
  for (const Register32 reg : gpu::kSlotSelect) {
    grenn_gpu().Write(reg, value);
  }
}

void address_spaces(const abi::HardwareRecord& hardware) {
  const uint32_t mode = hardware.address_space_mode;
  // Other modes leave both the slot selects and the three registers alone.
  if (mode != 1 && mode != 2) {
    return;
  }
  slot_selects(gpu::kSlotSelectReset);
  for (const uint64_t offset : {0x11100, 0x11120, 0x11140}) {
    // Mode 1 sets bit 33 (0x200000000), and mode 2 sets bits 32 and 33 (0x300000000).
    grenn_gpu().SetBits(Register64{offset}, Bit64(33) | (mode == 2 ? Bit64(32) : 0));
  }
}

void clusters(const abi::HardwareRecord& hardware) {
  const uint32_t option = hardware.cluster_option;
  // With option bit 0 set, this value is written alone and the gating units are not loaded.
  uint64_t value = 0x600;
  if ((option & 1) == 0) {
    grenn_gating_load();
    // The two words differ in bits 15, 17 and 19, which lie in the two-bit mode fields that
    // grenn_gating_set_mode changes from bit 14 up. So 0xaa7f4 starts units 0-2 in mode 2, and
    // 0x27f4 starts them in mode 0. Option 0 gives 0x2aa7f4 once bit 21 is added, and option 6
    // gives 0x27f4.
    value = (option & 4) != 0 ? 0x27f4 : 0xaa7f4;
    if ((option & 2) == 0) {
      value |= Bit64(21);
    }
  }
  // This replaces the whole register, so a mode given earlier by grenn_gating_set_mode is lost.
  grenn_gpu().Write(gpu::kComputeControl, value);
  // The commit bit follows the unit writes here, as it does after each regrouping or mode change.
  grenn_gpu().SetBits(gpu::kArbitrationCommit, 1);
}

void fixed_words(const abi::HardwareRecord& hardware) {
  const base::RegisterBlock gpu = grenn_gpu();
  if (hardware.extra_units != 0) {
    gpu.Write(Register32{0x11000}, 0x100);
    gpu.SetBits(Register64{0x110a0}, Bit64(4));
  }
  gpu.Write(gpu::kSlotSelect[0], gpu::kSlotSelectReset);
  if (hardware.clock_option != 0) {
    // The field is bits 10-13, and 0x1000 puts 4 in it.
    gpu.Modify(Register64{0x10020}, 0xf << 10, 0x1000);
  }
  gpu.Write(Register64{0x14d28}, 0x8860);
  gpu.Write(Register64{0x14870}, 0xe7f00300);
  gpu.Write(Register64{0x14868}, 0x60020);
  gpu.Write(Register64{0x14878}, 0xf0d00000);
  {
    // The braces limit the lock to these writes; grenn_cpms_arm programs its registers under the
    // same lock.
    ULX_lock_guard sampler(&grenn_state.sampler_lock);
    gpu.Write(Register64{0x12000}, 0x100);
    gpu.Write(Register64{0x13000}, 0x100);
    // The bound comes from gpu_config_a alone, so gpu_config_b must have at least as many entries.
    for (unsigned i = 0; i < std::size(hardware.gpu_config_a); ++i) {
      gpu.Write(Register64{0x12100 + 8 * i}, hardware.gpu_config_a[i]);
      gpu.Write(Register64{0x13100 + 8 * i}, hardware.gpu_config_b[i]);
    }
  }
  gpu.Write(Register32{0x14c58}, 0);
  gpu.SetBits(Register64{0x12020}, Bit64(56));
  if (hardware.extra_cache_word != 0) {
    // The low bits of this word match the offset of the register read for the next one, 0x1b020
    // here and 0x13028 in the pair below. The second word is that register's current value with
    // bits added, so the constant and the read must be changed together.
    gpu.Write(Register64{0x1ec10}, 0x10000001b020);
    gpu.Write(Register64{0x1ec18}, gpu.Read(Register64{0x1b020}) | (7 << 4));
  }
  if (hardware.cache_option != 0) {
    gpu.SetBits(Register64{0x12020}, Bit64(42));
  }
  gpu.Write(Register64{0x1ec10}, 0x100000013028);
  gpu.Write(Register64{0x1ec18}, gpu.Read(Register64{0x13028}) | Bit64(24) |
                                     (hardware.coherency_option != 0 ? Bit64(1) : 0));
}

void bank10(const abi::HardwareRecord& hardware) {
  const base::RegisterBlock bank = grenn_block(static_cast<unsigned>(abi::Block::kSleepStatus));
  // The block is optional: when it is not mapped, the step is skipped and the sequence goes on.
  if (!bank.IsMapped()) {
    return;
  }
  bank.SetBits(Register32{112}, 0x5);
  bank.Write(Register32{96}, hardware.bank10_word);
  // The inverted mask names the bits to replace, so bits 14, 15, 30 and 31 keep their values. The
  // write to 120 likewise keeps the top two bits of each byte.
  bank.Modify(Register32{128}, ~0xc000c000u, 0xea0155);
  bank.Modify(Register32{132}, ~0xc000c000u, 0x1000071);
  bank.Modify(Register32{120}, ~0xc0c0c0c0u, 0x180a151f);
  bank.Modify(Register32{44}, 0x7f << 8, 0x3c << 8);
  bank.Modify(Register32{48}, 0x7f << 8, 0);
}

void pixel_and_compute(const abi::HardwareRecord& hardware) {
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::kSlotSelect[1], gpu::kSlotSelectReset);
  gpu.Write(Register32{0x10010}, 136);
  gpu.Write(Register64{0x100b8}, 0x8860);
  // Unlike the SetBits options, this one works both ways: a zero option clears bit 24.
  gpu.Modify(Register64{0x16420}, Bit64(24), hardware.low_power_option != 0 ? Bit64(24) : 0);
  gpu.Write(gpu::kSlotSelect[2], gpu::kSlotSelectReset);
  gpu.Write(Register64{0x1a458}, 0x8860);
  // Zero leaves the register's field as it is. Otherwise the low four bits are used, so 0x13
  // writes 3 into bits 4-7.
  if (hardware.divider_option != 0) {
    gpu.Modify(Register64{0x1a820}, 0xf << 4, (hardware.divider_option & 0xf) << 4);
  }
  gpu.Write(gpu::kPbBase, grenn_state.host.runtime->pb_registers & LowBits(40));
  gpu.Write(Register64{0x16858}, hardware.timer_option);
}

// Each option bit tested here turns one byte of a word from 1 to 3, whether through the moved bit
// or the choice of two constants. Bit 9 alone, for example, changes the word at 0x17178 from
// 0x30701010101 to 0x30701010301. Bit 2 is not looked at.
void scheduling(uint32_t s) {
  const auto bit = [s](unsigned from, unsigned to) {
    return ((s >> from) & 1) != 0 ? Bit64(to) : 0;
  };
  const auto pick = [s](unsigned b, uint64_t set, uint64_t clear) {
    return ((s >> b) & 1) != 0 ? set : clear;
  };
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(Register64{0x17140},
            0x101000100010007 | pick(4, 0x10003000300, 0x10001000300) | bit(6, 41) | bit(7, 57));
  gpu.Write(Register64{0x17148}, pick(1, 0x101031403010101, 0x101031401010101) | bit(0, 57));
  gpu.Write(Register64{0x17150}, pick(5, 0x307030103070307, 0x307010103070307));
  gpu.Write(Register64{0x17158}, pick(8, 0x301030703070307, 0x101030703070307));
  gpu.Write(Register64{0x17160}, pick(3, 0x309030103070307, 0x309010103070307));
  gpu.Write(Register64{0x17168}, 0x308030803080308);
  gpu.Write(Register64{0x17170}, 0x100);
  gpu.Write(Register64{0x17178}, 0x30701010101 | bit(9, 9) | bit(10, 25));
  gpu.Write(Register64{0x17180}, pick(11, 0x30103090309, 0x10103090309));
}

void closing_words() {
  const base::RegisterBlock gpu = grenn_gpu();
  // These resets repeat what grenn_apply_register_list does first, so the counter block starts
  // from the same state on both paths.
  slot_selects(gpu::kSlotSelectReset);
  for (const Register32 reg : gpu::kCounterFilter) {
    gpu.Write(reg, gpu::kCounterFilterReset);
  }
  gpu.SetBits(gpu::kCounterBlockControl, 0x18);
  gpu.SetBits(Register64{0x15200}, Bit64(16));
}

void masked_list(const abi::ConfigBlock& config) {
  // The host's count is limited to the array, so a larger one applies just the entries that exist.
  const uint32_t count = config.masked_count < std::size(config.masked) ? config.masked_count
                                                                        : std::size(config.masked);
  for (uint32_t i = 0; i < count; ++i) {
    const abi::MaskedRegister entry = config.masked[i];
    // The value is masked too, so stray bits cannot reach outside the field: mask 0xf0 with value
    // 0x123 passes on 0x20.
    grenn_gpu().Modify(Register64{entry.offset}, entry.mask, entry.value & entry.mask);
  }
}

}  // namespace

base::RegisterBlock grenn_gpu() { return base::RegisterBlock(grenn_state.host.gpu); }

base::RegisterBlock grenn_block(unsigned slot) {
  return base::RegisterBlock(grenn_state.regions[slot].block);
}

void ColthAInitSequence() {
  const abi::HardwareRecord& hardware = *grenn_state.host.hardware;
  // The host's records go first, so where both write the same register the firmware's words stand.
  host_sequence();
  address_spaces(hardware);
  clusters(hardware);
  fixed_words(hardware);
  bank10(hardware);
  pixel_and_compute(hardware);
  scheduling(hardware.scheduling_option);
  if (grenn_state.host.config->counter_select_enable != 0) {
    colth_counter_select_program();
  }
  closing_words();
  // Running last lets the host's masked values override anything written above.
  masked_list(*grenn_state.host.config);
}

void colthPioPoll(unsigned bank, uint32_t offset, uint32_t expected, uint32_t mask, uint32_t max_us,
                  const char* name) {
  const base::RegisterBlock block = grenn_block(bank);
  const Register32 reg{offset};
  const char* from = name != nullptr ? " from " : "";
  const char* who = name != nullptr ? name : "";
  const uint64_t start = ulx_timebase_get_ticks();
  const auto elapsed_us = [start] {
    // The timebase is counted at 24 ticks to the microsecond: 2400 ticks are 100 us.
    return static_cast<unsigned>((ulx_timebase_get_ticks() - start) / 24);
  };
  uint32_t value = block.Read(reg);
  // The expected value must lie within the mask, or the comparison can never succeed.
  while ((value & mask) != expected) {
    if (elapsed_us() > max_us) {
      // The limit has passed: fatal_poll chooses between stopping the firmware and the unlimited
      // wait below.
      if (grenn_state.host.hardware->fatal_poll != 0) {
        ULX_abort(
            "PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x max:%uus]",
            from, who, elapsed_us(), bank, offset, expected, value, max_us);
      }
      grenn_log(
          "ERROR: PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x "
          "max:%uus], continue wait",
          from, who, elapsed_us(), bank, offset, expected, value, max_us);
      while (((value = block.Read(reg)) & mask) != expected) {
        // Only this second wait watches for recovery; the first is bounded by max_us. Giving up
        // returns without the success log, and the caller gets no result to tell the two endings
        // apart.
        if (grenn_recovery_aborting()) {
          return;
        }
      }
      grenn_log("PIO poll%s%s finally succeeded after %uus [type:%d reg:0x%x value:0x%x max:%uus]",
                from, who, elapsed_us(), bank, offset, value, max_us);
      return;
    }
    value = block.Read(reg);
  }
}

void ColthConfigCopy() {
  if (grenn_state.config_copy_due == 0) {
    return;
  }
  // After this, host changes have no effect on readers of the copy until another one is due.
  const abi::ConfigBlock& host = *grenn_state.host.config;
  ConfigCopy& copy = grenn_state.config;
  copy.options[0] = host.trace_flags;
  copy.options[1] = host.stop_tests;
  copy.options[2] = host.refresh_a;
  copy.options[3] = host.mode_select;
  copy.options[4] = host.option_word;
  copy.exclusion = host.exclusion;
  copy.compute_preemption = host.compute_preemption;
  copy.fixed_off_time = host.fixed_off_time;
  copy.power_management = host.power_management;
  copy.kept_setting_a = host.kept_setting_a;
  copy.arbitration_off = host.arbitration_off;
  copy.arbitration_program = host.arbitration_program;
  copy.gating_explicit = host.gating_explicit;
  copy.gating_shares = host.gating_shares;
  copy.gating_groups = host.gating_groups;
  copy.gating_delay = host.gating_delay;
  copy.gating_delay2 = host.gating_delay2;
  copy.gating_delay1 = host.gating_delay1;
  copy.register_trace = host.register_trace;
  copy.stop_test_period = host.stop_test_period;
  copy.kept_setting_b = host.kept_setting_b;
  // The first two change places: index 0 takes the host's dm1 divisor and index 1 its dm0 divisor.
  copy.divisors[0] = host.dm1_divisor;
  copy.divisors[1] = host.dm0_divisor;
  copy.divisors[2] = host.dm2_divisor;
  copy.time_slicing = host.time_slicing;
  copy.idle_threshold = host.idle_threshold;
  copy.release_delay = host.release_delay;
  copy.long_idle_threshold = host.long_idle_threshold;
  copy.kept_setting_c = host.kept_setting_c;
  copy.compute_limit = host.compute_limit;
  copy.kept_setting_d = host.kept_setting_d;
  // The trace flags are kept twice, and both places are refreshed here so that they agree.
  grenn_state.trace_flags = copy.options[0];
  grenn_state.config_copy_due = 0;
}

void grenn_gating_load() {
  // The units take the configuration as of the last copy, not what the host has written since.
  const ConfigCopy& config = grenn_state.config;
  const uint64_t delay = uint64_t{config.gating_delay} << 8;
  const base::RegisterBlock gpu = grenn_gpu();
  if (config.gating_explicit != 0) {
    for (unsigned unit = 0; unit < std::size(gpu::kGatingUnit); ++unit) {
      // Groups are packed two bits to a unit and shares six. For unit 1, groups 0xc give 3 and
      // shares 0x140 give 5, so the low byte becomes 3 + 5 * 4 = 23.
      const uint64_t group = (config.gating_groups >> (2 * unit)) & 3;
      const uint64_t share = (config.gating_shares >> (6 * unit)) & 0x3f;
      gpu.Write(gpu::kGatingUnit[unit], group | share << 2 | delay);
    }
    // The 2 marks the values as applied, and grenn_gating_tick then stops asking for a load on
    // each pass. When a later copy brings the 2 into the snapshot, this branch is still taken, but
    // the tick no longer sees a new request.
    grenn_state.host.config->gating_explicit = 2;
  } else {
    // Group 3 for all: unit 4 with share 6, unit 3 with share 17, units 0-2 with share 5 each.
    gpu.Write(gpu::kGatingUnit[4], delay + 27);
    gpu.Write(gpu::kGatingUnit[3], delay + 71);
    for (unsigned unit = 0; unit < 3; ++unit) {
      gpu.Write(gpu::kGatingUnit[unit], delay + 23);
    }
  }
  // This tells grenn_gating_rebalance that the shares were overwritten, so it shares out a nonzero
  // request again even if that request has not changed.
  grenn_state.gating_loaded = 1;
}

void colth_counter_select_program() {
  // Lane of each enable bit: register R0-R7 and its place 0, 16, 32 or 48.
  constexpr int8_t kLanes[8][4] = {
      {12, 4, 6, 7},   {13, 1, 2, 0},    {16, 15, 5, 14}, {19, 18, 17, 8},
      {22, 21, 3, 20}, {26, 25, 24, 23}, {9, 10, 27, -1}, {29, 28, 11, -1},
  };
  const abi::ConfigBlock& config = *grenn_state.host.config;
  const uint64_t enabled = config.counter_select_enable;
  const base::RegisterBlock gpu = grenn_gpu();
  for (unsigned r = 0; r < 8; ++r) {
    const Register64 reg = gpu::kCounterSelect.At(r, 8);
    // Starting from the register's present value lets lanes that are not enabled keep their
    // setting.
    uint64_t value = gpu.Read(reg);
    for (unsigned place = 0; place < 4; ++place) {
      const int bit = kLanes[r][place];
      // A place marked -1 has no lane. It must be tested first, since it cannot serve as a shift
      // count.
      if (bit < 0 || ((enabled >> bit) & 1) == 0) {
        continue;
      }
      // The lane has ten bits: the selection below, and the two flags at bits 8 and 9. Selection
      // 0x2a with only flag a set gives 0x12a. Enable bit 5 sits in register 2 at place 2, so its
      // lane lands in bits 32-41.
      const uint64_t lane = config.counter_select[bit] |
                            ((config.counter_flags_a >> bit) & 1) << 8 |
                            ((config.counter_flags_b >> bit) & 1) << 9;
      value = (value & ~(uint64_t{0x3ff} << (16 * place))) | lane << (16 * place);
    }
    gpu.Write(reg, value);
  }
}

}  // namespace grenn
