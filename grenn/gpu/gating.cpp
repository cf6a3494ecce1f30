// The gating units after start-up: the host's grouping request shares each group out by the units'
// weights, and a mode switch gives the selected units a mode and their delays.

#include <cstddef>

#include "base/arithmetic.h"
#include "grenn/abi/config.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/lock.h"

namespace grenn {
namespace {

constexpr unsigned kUnits = std::size(gpu::kGatingUnit);
constexpr unsigned kGroups = 4;
constexpr unsigned kWeight[kUnits] = {8, 8, 8, 24, 12};
/// Units in the order a group's shares are written: unit 4 first.
constexpr unsigned kShareOrder[kUnits] = {4, 0, 1, 2, 3};
constexpr uint64_t kLowByte = 0xff;
constexpr uint64_t kDelayField = uint64_t{0xffff} << 8;
constexpr unsigned kModeShift = 14;
/// No mode has been given yet.
constexpr uint32_t kNoMode = ~0u;

struct Gating {
  const volatile uint64_t* request;
  uint64_t last;              // the request last shared out
  uint32_t members[kGroups];  // bit k: unit k
  uint32_t mode;              // the mode last given, with the selection it went to
  uint32_t mode_select;
};
Gating gating = {.mode = kNoMode};

void write_low_byte(const base::RegisterBlock& gpu, unsigned unit, uint64_t low) {
  const base::Register64 reg = gpu::kGatingUnit[unit];
  gpu.Write(reg, (gpu.Read(reg) & ~kLowByte) | low);
}

void write_delay(const base::RegisterBlock& gpu, unsigned unit, uint16_t delay) {
  const base::Register64 reg = gpu::kGatingUnit[unit];
  gpu.Write(reg, (gpu.Read(reg) & ~kDelayField) | uint64_t{delay} << 8);
}

}  // namespace

void grenn_gating_attach(const abi::ConfigBlock& config) {
  // The word is eight-byte aligned within the block.
  gating.request = reinterpret_cast<const volatile uint64_t*>(
      reinterpret_cast<uintptr_t>(&config) + offsetof(abi::ConfigBlock, gating_request));
}

void grenn_gating_rebalance() {
  if ((grenn_state.host.hardware->options & 1) != 0 || gating.request == nullptr) {
    return;
  }
  const uint64_t request = *gating.request;
  const base::RegisterBlock gpu = grenn_gpu();
  if (grenn_state.gating_loaded != 0 && request != 0) {
    for (unsigned unit = 0; unit < kUnits; ++unit) {
      write_low_byte(gpu, unit, 0);
    }
    grenn_state.gating_loaded = 0;
    // The load has replaced every share: a request that has not changed since must still be
    // shared out again, or every unit would be left with none.
    gating.last = 0;
    for (uint32_t& group : gating.members) {
      group = 0;
    }
  }
  if (request == gating.last) {
    return;
  }
  uint32_t members[kGroups] = {};
  for (unsigned unit = 0; unit < kUnits; ++unit) {
    const auto byte = static_cast<uint32_t>((request >> (8 * unit)) & 0xff);
    if (byte != 0) {
      members[__builtin_ctz(byte) / 2] |= 1u << unit;
    } else if (((gating.last >> (8 * unit)) & 0xff) != 0) {
      write_low_byte(gpu, unit, 0);
    }
  }
  gating.last = request;
  for (unsigned group = 0; group < kGroups; ++group) {
    if (members[group] == gating.members[group]) {
      continue;
    }
    gating.members[group] = members[group];
    unsigned sum = 0;
    for (unsigned unit = 0; unit < kUnits; ++unit) {
      sum += ((members[group] >> unit) & 1) != 0 ? kWeight[unit] : 0;
    }
    for (const unsigned unit : kShareOrder) {
      if (((members[group] >> unit) & 1) == 0) {
        continue;
      }
      const uint64_t share = base::DivideOrZero(kWeight[unit] * 32, sum);
      write_low_byte(gpu, unit, group | share << 2);
      if (unit == 4) {
        sum -= kWeight[4];
      }
    }
  }
  gpu.SetBits(gpu::kArbitrationCommit, 1);
}

void grenn_gating_set_mode(uint32_t mode) {
  const ConfigCopy& config = grenn_state.config;
  const uint32_t select = config.options[3];
  const base::RegisterBlock gpu = grenn_gpu();
  uint64_t modes = gpu.Read(gpu::kComputeControl);
  for (unsigned unit = 0; unit < 3; ++unit) {
    if (((select >> unit) & 1) != 0) {
      const unsigned shift = kModeShift + 2 * unit;
      modes = (modes & ~(uint64_t{3} << shift)) | uint64_t{mode & 3} << shift;
    }
  }
  gpu.Write(gpu::kComputeControl, modes);
  for (unsigned unit = 0; unit < kUnits; ++unit) {
    const bool first = unit < 3 && ((select >> (4 + unit)) & 1) != 0;
    write_delay(gpu, unit, first ? config.gating_delay1 : config.gating_delay2);
  }
  gpu.SetBits(gpu::kArbitrationCommit, 1);
}

void grenn_gating_tick() {
  const abi::ConfigBlock& host = *grenn_state.host.config;
  // Explicit values the host has set and the firmware has not yet applied.
  const bool load = grenn_state.config.gating_explicit == 1 && host.gating_explicit != 2;
  // A mode is given once, when the host names a new one for its selection; given again every
  // tick it would overwrite the compute slots' stop fields in the same register.
  const uint32_t mode = host.gating_mode;
  const uint32_t select = grenn_state.config.options[3];
  const bool new_mode = (select & 7) != 0 && (mode != gating.mode || select != gating.mode_select);
  const uint64_t request = gating.request != nullptr ? *gating.request : 0;
  const bool regroup = request != gating.last || (grenn_state.gating_loaded != 0 && request != 0);
  if (!load && !new_mode && !regroup) {
    return;
  }
  ULX_lock_guard registers(&grenn_state.register_lock);
  if (load) {
    grenn_gating_load();
  }
  if (new_mode) {
    gating.mode = mode;
    gating.mode_select = select;
    grenn_gating_set_mode(mode);
  }
  grenn_gating_rebalance();
}

}  // namespace grenn
