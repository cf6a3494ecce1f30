// What grenn_power's files share: its state, the timers, the counter reads, the current
// performance state, Murno's kept words, and the host's power-state block, hardware record and
// per-state budgets and the Murno and sensor register blocks as the controller, the limiters, the
// estimator and the thermal code read them. All of it runs on grenn_power, or on the thread that
// runs a power-up, or on the recovery thread when it resets the GPU.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "grenn/abi/init.h"
#include "grenn/abi/power.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/power/power.h"
#include "ulmex/kernel/timer.h"

namespace grenn {

inline constexpr uint32_t kMurno = static_cast<uint32_t>(abi::Block::kMurno);
inline constexpr uint32_t kTicksPerMicrosecond = 24;

/// A one-shot timer that raises one of grenn_power's bits.
struct PowerTimer {
  _ulx_timer_call call;
  uint8_t armed;
};

struct Accounting {
  bool counters;  // adds the counters' growth to the state left
  bool time;      // adds the time spent to the state left
  uint64_t cycles[2];
  uint32_t murno;
  StateGrowth growth[abi::kMaxStates];
};

struct EnergySnapshots {
  uint64_t period[2];
  uint64_t event[2];
};

struct PowerVariables {
  bool hold_taken;
  uint32_t hold_copy;
  uint32_t ap_awake;
  uint64_t release_delay_us;
  PowerTimer period, off_phase, alternation, release;
  Accounting accounting;
  EnergySnapshots energy;
};
/// Defined beside the handler.
extern PowerVariables power;

inline abi::PowerStateBlock& block() { return *grenn_state.host.power; }
inline const abi::HardwareRecord& hardware() { return *grenn_state.host.hardware; }
inline base::RegisterBlock murno_block() { return grenn_block(kMurno); }
inline base::RegisterBlock sensor_block() {
  return grenn_block(static_cast<unsigned>(abi::Block::kSensors));
}
/// The performance states above off that the hardware record names, within the per-state tables.
inline uint32_t states() { return std::min<uint32_t>(hardware().state_count, abi::kMaxStates - 1); }
/// The budgets of off and of those states, never decreasing.
inline std::span<const uint32_t> budgets() {
  return {grenn_state.budgets.data(), static_cast<size_t>(states()) + 1};
}

/// Arms the timer for the host time `due`, at once when that has passed.
void arm_at(PowerTimer& timer, uint64_t due);
void arm(PowerTimer& timer, uint64_t microseconds);
void disarm(PowerTimer& timer);
/// Makes the timer raise grenn_power's `bit`, disarmed.
void point(PowerTimer& timer, uint32_t bit);

/// A 64-bit GPU counter, read high, low, high until the high words agree.
uint64_t read_counter(base::Register64 reg);
/// Both energy counters, latched and read high, low, high until the high words agree.
void read_energy(uint64_t (&into)[2]);
/// The three counters of the moment; with `charge`, their growth is charged to the current state.
void take_snapshot(bool charge);

/// Clears Murno's counter latch and writes back the words that it keeps in the runtime block
/// while it sleeps.
void restore_murno_words();

/// Publishes the state in the power-state block, with its frequency.
void set_current(uint32_t state);
void statistics_state_change(uint32_t first, uint32_t second);

}  // namespace grenn
