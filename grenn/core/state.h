// The firmware's shared state: the GPU power-state word, the recovery flags, the locks that the
// Parts of the firmware share and the host records it works on. Everything here is written at
// start-up on the boot thread before the service threads exist; the comments say who writes a
// field afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "grenn/abi/config.h"
#include "grenn/abi/handoff.h"
#include "grenn/abi/init.h"
#include "grenn/abi/power.h"
#include "grenn/abi/runtime.h"
#include "grenn/abi/status.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/timer.h"

namespace grenn {

/// Bits of the GPU power-state word, written only by grenn_background.
namespace gpu_power {
inline constexpr uint32_t kOn = 0x02;
inline constexpr uint32_t kOff = 0x04;
inline constexpr uint32_t kPoweringDown = 0x08;
inline constexpr uint32_t kOffForSleep = 0x10;
inline constexpr uint32_t kStopForPowerDown = 0x20;
inline constexpr uint32_t kStopForSleep = 0x40;
inline constexpr uint32_t kTransitions = 0x78;  // bits 3-6
}  // namespace gpu_power

/// The interrupt side's own power word.
namespace interrupt_power {
inline constexpr uint32_t kUp = 2;
inline constexpr uint32_t kDown = 4;
inline constexpr uint32_t kStopForSleep = 8;
}  // namespace interrupt_power

/// The GPU topology, which the GPU side reads: cleaned to memory after every change.
struct Topology {
  uint64_t zero[2];
  uint64_t pipes;
  uint64_t values[3];
  uint32_t per_pipe[32];
  uint64_t pipes_again;
  uint64_t first_pipe;
  const void* fields[4];
  uint8_t reserved[32];
};
static_assert(sizeof(Topology) == 256);

/// The host's records, by their virtual addresses.
struct HostRecords {
  abi::InitRecord init;  // the private copy
  uint64_t init_address;
  abi::RuntimeBlock* runtime;
  abi::ConfigBlock* config;
  abi::HostHandoff* handoff;
  const abi::HardwareRecord* hardware;
  abi::PowerStateBlock* power;
  abi::QuiesceBlock* quiesce;
  abi::VertexStatus* vertex;
  abi::PixelStatus* pixel;
  abi::ComputeStatus* compute;
  uint64_t gpu;  // the GPU register window
};

/// The firmware's copy of the configuration block's words, taken when a copy is due; each field
/// has the name of the host word it copies. The readers use this copy, so a word the host changes
/// takes effect only at the next copy point after a copy request.
struct ConfigCopy {
  uint32_t options[5];          // trace_flags, stop_tests, refresh_a, mode_select, option_word
  uint32_t exclusion;           // bit n: never stop DM n
  uint32_t compute_preemption;  // progress ticks between stops of all compute slots
  uint32_t fixed_off_time;      // microseconds
  uint32_t power_management;
  uint32_t kept_setting_a;
  uint32_t arbitration_off;
  uint32_t arbitration_program;
  uint32_t gating_explicit;  // also turns the priority hint off
  uint32_t gating_shares;
  uint32_t gating_groups;
  uint16_t gating_delay;  // also the arbitration's reset upper field
  uint16_t gating_delay2;
  uint16_t gating_delay1;  // also the arbitration's default upper field
  uint32_t register_trace;
  uint32_t stop_test_period;
  uint32_t kept_setting_b;
  uint32_t divisors[3];   // DM 1, DM 0, DM 2
  uint32_t time_slicing;  // bit n: DM n
  uint32_t idle_threshold;
  uint32_t release_delay;
  uint32_t long_idle_threshold;
  uint32_t kept_setting_c;
  uint32_t compute_limit;
  uint32_t kept_setting_d;
};

struct State {
  HostRecords host;
  ConfigCopy config;
  uint32_t trace_flags;  // the copy's word 0
  /// Copies of the hardware record's region slots, by slot.
  abi::MemoryRegionSlot regions[abi::kMemoryRegionSlots];
  float inverse_frequencies[abi::kMaxStates];         // 1000 / MHz, for the states that have one
  std::array<uint32_t, abi::kMaxStates> frequencies;  // MHz by state
  std::array<uint32_t, abi::kMaxStates> budgets;      // by state, never decreasing
  uint64_t time_offset;                               // added to the timebase to give host time
  uint64_t saved_time;

  std::atomic<uint32_t> gpu_power;        // gpu_power bits
  std::atomic<uint32_t> interrupt_power;  // interrupt_power values
  std::atomic<uint32_t> recovery_abort;   // register waits give up while it is set
  std::atomic<uint32_t> recovery_running;
  uint32_t initialised;  // 1 once the scheduler state is ready
  uint32_t config_copy_due;
  uint32_t interface_constant;
  uint8_t interface_byte;
  uint8_t post_recovery;
  uint8_t gating_loaded;

  uint8_t kick_counters[4];  // one per priority group, only ever incremented

  // Locks that several Parts share. Where two are taken together, the order is the one here.
  ULX_lock register_lock;    // the GPU register window
  ULX_lock pstate_lock;      // the performance state and its accounting
  ULX_lock event_ring_lock;  // the event, statistics and trace rings
  ULX_lock sampler_lock;
  ULX_lock counter_lock;  // the slot usage records
  ULX_lock scheduler_lock;

  // The power handshakes of the main loop.
  ULX_semaphore power_acknowledge;
  ULX_semaphore sleep_permission;
  ULX_semaphore wake;
  ULX_semaphore sampler_stopped;

  Topology topology;
  uint32_t progress_interval_us;
  uint32_t frequency;  // MHz of the current performance state

  // The main loop's and the progress check's.
  _ulx_timer_call progress_timer;
  uint8_t progress_armed;
  uint32_t progress_tick;
  uint32_t consecutive_idle;
  uint32_t long_idle;
  uint64_t sleep_requested_at;

  // Recovery's.
  uint32_t fault_space;
  bool wait_for_idle_told;

  // Control messages'.
  uint64_t notification_addresses[2];
  uint64_t config_words[2];

  // Capture's.
  uint64_t last_sample_time;
  uint64_t last_sample_cycles;
  uint32_t pending_flush_banks;
  uint32_t cpms_records;
  /// The parameter buffers bound by identifier.
  std::array<uint64_t, 127> bound_buffers;
  /// The parameter buffer bound at each kick slot: the DM 0 bank and the DM 1 bank. These are
  /// the three 64-bit slot words that a power-up and a recovery set free.
  uint32_t binding_words[2][3];
};

extern State grenn_state;

/// Marks every kick slot's binding word free; with clear_all, also unbinds every buffer.
void grenn_state_reset(bool clear_all);

/// Host time: the timebase plus the host's offset.
uint64_t grenn_host_time();

/// Busy-waits end when the condition holds or the recovery abort flag is set.
inline bool grenn_recovery_aborting() {
  return grenn_state.recovery_abort.load(std::memory_order_relaxed) != 0;
}

}  // namespace grenn
