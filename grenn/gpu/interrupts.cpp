/*
 * Turns GPU and sensor-alarm interrupts into events for the service threads. The GPU handler only
 * raises events and disables its line; grenn_gpu_interrupt_service later gathers the status,
 * acknowledges it, enables the line again and runs the slot events. A fault breaks that path:
 * grenn_recovery is told and the line is left disabled. Alarms are dealt with inside their own
 * handler, which records them in the host's power block and wakes grenn_power. Setup must come
 * before enabling, since it attaches the handlers and leaves both lines off.
 */
#include "grenn/gpu/interrupts.h"

#include "grenn/abi/power.h"
#include "grenn/board.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/slots.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/scheduler.h"

namespace grenn {

// Status bits gather here over successive passes by OR, so a bit stays until something clears it
// explicitly.
InterruptStatus grenn_saved_status;
InterruptStatus grenn_fault_status;

namespace {

using events::Bit;
constexpr unsigned kHighestPriority = 62;
// Six alarms per sensor are reported in bits 24-29. Shifted down they become alarm numbers 0-5, so
// 0x05000000 means alarms 0 and 2.
constexpr uint32_t kFiredAlarms = 0x3f000000;
constexpr unsigned kFiredShift = 24;
constexpr uint64_t kSummaryBit = uint64_t{1} << gpu::kSummarySource;

base::RegisterBlock sensors() { return grenn_block(static_cast<unsigned>(abi::Block::kSensors)); }

/// Looks at the sensors for the alarms that fired, and keeps them for the host.
void colthMTRAlarmHandler() {
  abi::PowerStateBlock& power = *grenn_state.host.power;
  const uint64_t present = power.sensors_present;
  bool any = false;
  for (unsigned s = 0; s < abi::kAlarmScanSensors; ++s) {
    if (((present >> s) & 1) == 0) {
      continue;
    }
    const uint32_t fired =
        sensors().Read(sensors::OfSensor(sensors::kAlarmStatus, s)) & kFiredAlarms;
    if (fired == 0) {
      continue;
    }
    any = true;
    // The bits add to those still held from earlier interrupts.
    power.fired_alarms[s] |= fired >> kFiredShift;
    // The alarm is disabled before its status is written back, so a sensor that is still over its
    // limit does not raise it again in between. armed_alarms drops the same bits to stay in step
    // with the hardware.
    sensors().Write(sensors::OfSensor(sensors::kAlarmDisable, s), fired);
    power.armed_alarms[s] &= ~(fired >> kFiredShift);
    sensors().Write(sensors::OfSensor(sensors::kAlarmStatus, s), fired);
  }
  if (!any) {
    ULX_abort(
        "%s: !!! Fatal Error: Received MTR Alarm interrupt from GPU but no match found in MTR "
        "hardware!",
        "colthMTRAlarmHandler");
  }
  const auto fired_of = [&](uint64_t mask) {
    uint32_t bits = 0;
    for (unsigned s = 0; s < abi::kSensors; ++s) {
      if (((mask >> s) & 1) != 0) {
        bits |= power.fired_alarms[s];
      }
    }
    return bits;
  };
  // The hot alarm is tested first and wins when both have fired. Its number comes from the host,
  // while the limiter's is fixed at alarm 0.
  if (((fired_of(power.soc_hot_sensors) >> power.soc_hot_alarm) & 1) != 0) {
    grenn_event_raise(grenn_power, Bit(events::power::kSocHot));
    // Raising the event alone would leave grenn_power at its usual priority; the raise to 62 and
    // the switch let it run promptly. The alarm line stays disabled meanwhile.
    ulx_thread_set_priority(grenn_power.thread, kHighestPriority);
    ulx_thread_switch();
  } else if ((fired_of(power.limiter_sensors) & 1) != 0) {
    grenn_event_raise(grenn_power, Bit(events::power::kLimiterAlarm));
    for (unsigned s = 0; s < abi::kSensors; ++s) {
      if (((present >> s) & 1) != 0) {
        // Bits left here would count as fired again at the next alarm, so they are dropped for
        // each sensor present.
        power.fired_alarms[s] = 0;
      }
    }
  } else {
    ULX_abort("%s: !!! Fatal Error: MTR Alarm interrupts not handled!", "colthMTRAlarmHandler");
  }
}

void colthDrenkInterruptHandler(void*) {
  ULX_interrupt_disable(board::kDrenkLine);
  const base::RegisterBlock event = grenn_block(static_cast<unsigned>(abi::Block::kEventNumber));
  if ((event.Read(sensors::kEventNumber) & 0x1ff) != sensors::kMtrAlarm) {
    ULX_abort("%s: !!! Fatal Error: Drenk unexpected interupt received!",
              "colthDrenkInterruptHandler");
  }
  colthMTRAlarmHandler();
  // The acknowledgement follows the sensor work and precedes enabling the line, so the alarm just
  // handled does not interrupt again.
  grenn_block(static_cast<unsigned>(abi::Block::kAlarmAcknowledge))
      .Write(sensors::kAlarmAcknowledge, sensors::kAlarmAcknowledgeValue);
  ULX_interrupt_enable(board::kDrenkLine);
}

void grenn_gpu_interrupt(void*) {
  grenn_event_raise(grenn_interrupt, events::interrupt::kGpuInterrupt);
  // The status is not acknowledged here, so an enabled line could interrupt again before
  // grenn_interrupt has run.
  ULX_interrupt_disable(board::kGpuLine);
  // Looking for a fault here lets recovery start without waiting for the service routine.
  if ((grenn_gpu().Read(gpu::kInterruptStatus) & grenn_fault_mask()) != 0) {
    grenn_event_raise(grenn_recovery, events::recovery::kFault);
  }
}

void acknowledge(const InterruptStatus& record) {
  const base::RegisterBlock gpu = grenn_gpu();
  // Only recorded bits are written back, so a source not yet collected stays pending.
  gpu.Write(gpu::kInterruptAcknowledge, record.status);
  for (unsigned i = 0; i < std::size(gpu::kSubStatus); ++i) {
    gpu.Write(gpu::kSubStatus[i].acknowledge, record.sub_status[i]);
  }
}

}  // namespace

uint64_t grenn_interrupt_enable_value() {
  return grenn_state.host.hardware->variant == 2 ? gpu::kInterruptEnableVariant2
                                                 : gpu::kInterruptEnableValue;
}

uint64_t grenn_fault_mask() {
  const uint64_t page_fault = uint64_t{1} << gpu::kPageFault;
  return grenn_state.host.hardware->variant == 2
             ? page_fault | uint64_t{1} << gpu::kTranslationFault
             : page_fault;
}

void grenn_interrupts_setup() {
  for (const uint32_t line : board::kUnusedLines) {
    ULX_interrupt_disable(line);
  }
  ULX_interrupt_attach(board::kDrenkLine, colthDrenkInterruptHandler, nullptr);
  ULX_interrupt_disable(board::kDrenkLine);
  ULX_interrupt_attach(board::kGpuLine, grenn_gpu_interrupt, nullptr);
  ULX_interrupt_disable(board::kGpuLine);
}

void grenn_interrupts_enable() {
  ULX_interrupt_enable(board::kGpuLine);
  ULX_interrupt_enable(board::kDrenkLine);
}

void grenn_collect_interrupt_status(InterruptStatus& record) {
  const base::RegisterBlock gpu = grenn_gpu();
  record.status |= gpu.Read(gpu::kInterruptStatus) & grenn_interrupt_enable_value();
  for (unsigned i = 0; i < std::size(gpu::kSubStatus); ++i) {
    // The test uses the gathered status, so a source left over from an earlier pass has its
    // sub-status read again.
    if (((record.status >> gpu::kSubStatus[i].source) & 1) != 0) {
      record.sub_status[i] |= gpu.Read(gpu::kSubStatus[i].status);
    }
  }
}

uint32_t grenn_gpu_interrupt_service(uint32_t, uint32_t* local) {
  InterruptStatus& saved = grenn_saved_status;
  grenn_collect_interrupt_status(saved);
  // This second check catches a fault that arrived after the handler looked. It comes before the
  // acknowledgement, so the fault's status is still in the registers for the recovery side.
  if ((saved.status & grenn_fault_mask()) != 0) {
    grenn_event_raise(grenn_recovery, events::recovery::kFault);
    return 0;  // the line stays masked until the quiesce processing is done
  }
  // Acknowledging must precede enabling, or the same status would interrupt again at once. Both
  // precede the slot work, so sources that arrive during it raise a fresh interrupt.
  acknowledge(saved);
  ULX_interrupt_enable(board::kGpuLine);
  if ((saved.status & gpu::kDispatchSources) != 0) {
    grenn_trace(0x102, 4, *local, saved.status);
    // Once recovery is aborting, slot events for class 3 are skipped, though the trace pair is
    // still written.
    if (!grenn_recovery_aborting()) {
      // A running capture reads the counters from grenn_sampler: completions wait for its pass.
      if (grenn_state.host.runtime->capture_active != 0) {
        ULX_lock_guard sampler(&grenn_state.sampler_lock);
        ColthTaSlotEvents(3, false);
      } else {
        ColthTaSlotEvents(3, false);
      }
    }
    grenn_trace(0x103, 4, *local, saved.status);
  }
  if ((saved.status & gpu::kTaSources) != 0) {
    grenn_trace(0x102, 5, *local, saved.status);
    ColthTaSlotEvents(0, false);
    grenn_trace(0x103, 5, *local, saved.status);
  }
  if ((saved.status & kSummaryBit) != 0) {
    grenn_trace(0x102, 6, *local, saved.status);
    // This source needs no work beyond losing its bit, which would otherwise stay in the gathered
    // status and be met on every later pass. The atomic AND leaves the other bits alone.
    __atomic_fetch_and(&saved.status, ~kSummaryBit, __ATOMIC_ACQ_REL);
    grenn_trace(0x103, 6, *local, saved.status);
  }
  return 0;
}

uint32_t grenn_gpu_event_service(uint32_t klass, uint32_t* local) {
  grenn_trace(0x102, klass, *local, grenn_saved_status.status);
  // One class is run without collecting status, acknowledging or touching the line, and the second
  // argument is true where the interrupt service passes false.
  ColthTaSlotEvents(klass, true);
  grenn_trace(0x103, klass, *local, grenn_saved_status.status);
  return 0;
}

}  // namespace grenn
