// The GPU's power-up and power-down sequences. A power-up takes the kernel's power hold, moves
// Murno to a state and starts the controller's first period or resumes the one that was running;
// a power-down stops the counter engines and samplers that run, closes the residency and the busy
// stretch, takes the energy reading of the event and moves Murno to state 0. Without managed power
// Murno is not asked and the current state is set directly. The recovery thread runs both when it
// resets the GPU: then the power-up raises no powered-up event and the power-down leaves the timers
// alone.

#include <algorithm>

#include "arch/cpu.h"
#include "base/arithmetic.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/sources.h"
#include "grenn/power/controller.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/power/power.h"

namespace grenn {

bool grenn_power_managed() {
  return hardware().power_enable_a != 0 && hardware().power_enable_b != 0;
}

namespace {

// Powered up again after a power-down within the controller's life: carry on in the period that
// was running, or close it when whole periods went by while the GPU was off.
void power_up_resume_period(uint64_t now) {
  abi::PowerStateBlock& p = block();
  const uint64_t k = base::DivideOrZero(now - p.period_start, p.period);
  const uint32_t weight = p.residency_weight;
  p.residency_weight = 0;
  grenn_residency_add();
  p.residency_weight = weight != 0 ? weight : 1;
  if (k >= 1) {
    grenn_pm_close_period(static_cast<uint32_t>(k), now);
    grenn_power_arm_period(p.period_end);
    grenn_trace(520, p.util_request, p.catch_up.result, p.shortfall_limit,
                static_cast<uint64_t>(p.die_temperature));
    return;
  }
  grenn_gpu_busy_update(true, 0);
  uint32_t state = abi::kPowerRunning;
  switch (p.mode) {
    case 0:
      break;
    case 2:
      p.selected = 1;
      break;
    case 1:
      if (now < p.upper_due) {
        grenn_power_arm_alternation(p.upper_due);
        state = abi::kPowerAlternating;
      } else {
        p.selected = 1;
        p.upper_entered = now;
      }
      break;
    default:
      ULX_abort("%s: !!! Fatal Error: Unknown Power state mode!", "colthPowerHandlePowerUp");
  }
  p.state = state;
  const uint32_t wanted = std::max<uint32_t>(p.selected != 0 ? p.upper : p.lower, 1);
  if (wanted != p.current) {
    grenn_residency_add();
    grenn_set_pstate(wanted);
  }
  grenn_power_arm_period(p.period_end > now ? p.period_end : now + p.period);
}

}  // namespace

void grenn_power_up(uint32_t fallback_state, bool recovery) {
  abi::PowerStateBlock& p = block();
  if (!power.hold_taken) {
    ULX_power_hold(true);
    power.hold_copy = ULX_power_hold_count();
    power.hold_taken = true;
  }
  const bool managed = grenn_power_managed();
  if (managed) {
    grenn_murno_request(fallback_state, 2, 1000, true);
  } else {
    set_current(1);
  }
  if (!recovery) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kPoweredUp);
  }
  uint64_t now = grenn_host_time();
  if (managed) {
    {
      ULX_lock_guard lock(&grenn_state.pstate_lock);
      set_current(murno_block().Read(murno::kPerformanceState) & 0xf);
    }
    {
      ULX_interrupt_guard masked;
      now = grenn_host_time();
      p.power_on_time = now;
      grenn_state.host.config->published_state = p.current;
    }
    const uint64_t off = now - p.power_off_time;
    grenn_trace(512, 0, p.current, off >> 32, off & 0xffffffff);
    colthStatisticsAdd(2, {}, {off});
    statistics_state_change(p.mode == 2, 0);
    grenn_estimator_update(1, p.current);
    grenn_thermal_setup();
    if (p.started == 0) {
      p.previous_period_start = p.period_start = now;
      p.period_end = p.first_period_end = now + p.period;
      p.last_energy_sample = now;
      p.residency_weight = 1;
      p.mode = 0;
      p.state = abi::kPowerRunning;
      p.busy_start = p.power_on_time;
      p.idle_start = 0;
      p.busy_ticks = 0;
      p.idle = 0;
      p.started = 1;
      grenn_power_arm_period(p.period_end);
    } else if (recovery) {
      grenn_gpu_busy_update(true, 0);
    } else {
      power_up_resume_period(now);
    }
  }
  {
    ULX_interrupt_guard masked;
    p.last_change = grenn_host_time();
    if (p.current == 0) {
      power.accounting.time = false;
    }
    power.accounting.counters = true;
    take_snapshot(false);
    power.accounting.time = true;
  }
  ++p.power_ups;
}

void grenn_power_down(uint32_t off_ticks, bool immediate, bool recovery) {
  abi::PowerStateBlock& p = block();
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if (runtime.cpms[0].drain_pending != 0) {
    if (runtime.capture_mode == 1) {
      grenn_gpu().ClearBits(gpu::kCounterBlockControl, 1);
    }
    grenn_gpu().Write(gpu::kSamplingPeriod, 0);
    grenn_cpms_drain();
    runtime.cpms[0].results[0] = grenn_gpu().Read(gpu::kCpmsResultA);
    runtime.cpms[0].results[1] = grenn_gpu().Read(gpu::kCpmsResultB[1]);
    runtime.cpms[0].drain_pending = 0;
  }
  if (grenn_state.host.config->source_sampling != 0) {
    // The engines stop with the GPU; their ring pointers go back to the host's records.
    grenn_trace(1551, grenn_sources.active);
    grenn_sources_each_ring(colthHALPerfCtrSourceSamplerPowerOff);
    grenn_sources.ready = 0;
    grenn_sampling_active.store(0);
  }
  grenn_residency_add();
  const uint64_t previous_off = p.power_off_time;
  const uint64_t now = grenn_host_time();
  p.power_off_time = now;
  if (p.idle == 0) {
    p.idle_start = now;
    p.busy_ticks += static_cast<uint32_t>(now - p.busy_start);
    p.idle = 1;
  }
  if (p.energy_counters != 0 && grenn_power_managed()) {
    ULX_interrupt_guard masked;
    read_energy(power.energy.event);
  }
  grenn_state.host.config->published_state = 0;
  arch::DataSyncBarrier();
  colthStatisticsAdd(3, {}, {p.power_off_time - p.power_on_time});
  grenn_trace(512, 0, p.current, off_ticks);
  if (!recovery) {
    disarm(power.period);
  }
  if (grenn_power_managed()) {
    grenn_murno_request(0, 1, 1000, true);
  } else {
    set_current(0);
  }
  statistics_state_change(!immediate, immediate);
  if (!recovery) {
    if (off_ticks != 0) {
      arm(power.off_phase, off_ticks / kTicksPerMicrosecond);
    } else {
      disarm(power.alternation);
      grenn_power_arm_release_timer();
    }
  }
  arch::DataSyncBarrier();
  if (hardware().untracked_power != 0) {
    p.power_off_time = previous_off;
  }
}

void grenn_cpms_drain() {
  const base::RegisterBlock gpu = grenn_gpu();
  if (gpu.Read(gpu::kCpmsActive) == 0) {
    return;
  }
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if ((runtime.capture_options & 4) != 0) {
    murno_block().Write(murno::kCpmsB, 0);
    gpu.Write(gpu::kCpmsSave, 0x40f01);
    const uint32_t factor = grenn_state.host.config->cpms_factor;
    const uint64_t n = factor == 0 ? 125 : (factor > 0xffff ? 0xffff : factor);
    const uint64_t limit_us = 65 * n > 1000 ? 65 * n : 1000;
    const uint64_t start = ulx_timebase_get_ticks();
    while ((gpu.Read(gpu::kCpmsSave) & 1) != 0) {
      if ((ulx_timebase_get_ticks() - start) / kTicksPerMicrosecond > limit_us) {
        grenn_log("ERROR: CPMS poll timeout.");
        break;
      }
    }
    murno_block().Write(murno::kCpmsA, 0);
  }
  for (unsigned i = 0; i < 7; ++i) {
    gpu.Write(gpu::kCpmsRequests.At(i, 8), 0);
  }
  gpu.Write(base::Register64{0x10b38}, 0);
  while ((gpu.Read(gpu::kCpmsStatus) & 0xff00ff001fffff) != 0 && !grenn_recovery_aborting()) {
  }
  while ((gpu.Read(gpu::kCpmsBusy) & 0x7f) != 0 && !grenn_recovery_aborting()) {
  }
  gpu.Write(gpu::kCpmsActive, 0);
  grenn_state.host.runtime->cpms[0].results[1] = gpu.Read(gpu::kCpmsResultB[1]);
}

}  // namespace grenn
