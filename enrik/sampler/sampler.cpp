/*
 * Runs periodic samplers, each in a slot of its own. A timer signals a work item on the loop,
 * which reads everything in the slot's plan, packs one record per source against the previous
 * sample and sends the records that changed. Starting, stopping and power changes take the loop's
 * lock. Sleep pauses the slots, and waking resumes them from a new baseline. SetUpSampler must
 * come before StartSampler, as it starts the loop.
 */
#include "enrik/sampler/sampler.h"

#include <algorithm>
#include <memory>

#include "enrik/abi/messages.h"
#include "enrik/host/shared_buffer.h"
#include "enrik/power.h"
#include "enrik/report/events.h"
#include "enrik/report/histogram.h"
#include "enrik/rules/sampler_record.h"
#include "enrik/sampler/plan.h"
#include "enrik/soc.h"
#include "enrik/threads.h"
#include "ulmex/power/power.h"
#include "ulmex/syslog/syslog.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using namespace abi::sampler_code;

constexpr uint32_t kShortestPeriodUs = 10;
constexpr uint32_t kUnknownMode = 3;
constexpr uint32_t kBusErrorLevel = 3;
// By the fields of HistogramShape: two counters, ten buckets of 10 us, slot 64.
constexpr Histogram kLatency{"SAMPLER", "us", {0x80000a15}};

struct Slot {
  SamplerPlan plan;
  uint32_t period_us;
  bool measures_latency;

  uint64_t samples[2][SamplerPlan::kMaxReads];  // this one's and the one before, by turns
  bool turn;
  SamplerRecord records[abi::kSamplerSources];
  uint64_t previous_ticks;  // 0: there is no sample to compare with

  _ulx_timer_call timer;
  ULX_workitem work;
};

ULX_workloop loop;  // its lock is the sampler's
std::unique_ptr<Slot> slots[abi::kSamplerSlots];
bool is_set_up = false;

// A mode keeps the blocks that are sampled from being gated. They are ours, and named by the
// characters of their numbers. The two CPU clusters have a flag for it, and the others a state.
constexpr char kPins[] = "KLMO";
uint32_t kept_pin_settings[sizeof kPins];
uint32_t pin_mode = 0;

// A nonzero mode saves each block's present setting before changing it, so two such calls without
// a release between them would overwrite what was kept.
void enrik_sampler_pins(uint32_t mode) {
  for (uint32_t* kept = kept_pin_settings;
       const ULX_pmgr_device pin : std::span(kPins, sizeof kPins - 1)) {
    if (pin == 'K' || pin == 'L') {
      bool flag = false;
      if (mode != 0) {
        ULX_pmgr_get_aux_flag31(&soc::gates, pin, &flag);
        *kept = flag;
      }
      ULX_pmgr_set_aux_flag31(&soc::gates, pin, mode == 0 && *kept == 0);
    } else {
      if (mode != 0) {
        ULX_pmgr_get_ps2(&soc::gates, pin, kept);
      }
      ULX_pmgr_set_ps2(&soc::gates, pin, mode != 0 ? mode : *kept);
    }
    ++kept;
  }
  pin_mode = mode;
}

uint64_t ReadSoc(const SamplerPlan::Read& read) {
  const base::RegisterBlock window(board::kSoc.base);
  // An address outside the window gives 0 instead of an access.
  if (!base::FitsWithin(read.address,
                        read.kind == kRegister32 ? sizeof(uint32_t) : sizeof(uint64_t),
                        board::kSamplerWindowSize)) {
    return 0;
  }
  switch (read.kind) {
    case kRegister32:
      return window.Read(base::Register32{read.address});
    case kRegister64:
      return window.Read(base::Register64{read.address});
    default:
      return enrik_read_counter64(window, {read.address});
  }
}

uint64_t ReadPmu(const SamplerPlan::Read& read) {
  uint64_t value = 0;
  // A parity error is logged and the value still used. Bytes that the read does not fill stay
  // zero.
  if (ULX_spmi_ext_read_long(&soc::spmi, board::kSystemPmuSlave, read.address, &value, read.bytes,
                             false) == ULX_ST_BAD_CHECKSUM) {
    ULX_log_printf(
        kBusErrorLevel, "sampler", __LINE__,
        "Sampler:%s:SPMI: Ignoring parity error on SPMI long read from id=0x%x address=0x%x\n",
        "sample", board::kSystemPmuSlave, static_cast<unsigned>(read.address));
  }
  return value;
}

/// Returns the time at which it began.
uint64_t ReadAll(const SamplerPlan& plan, uint64_t* samples) {
  size_t index = 0;
  uint64_t ticks;
  {
    // With interrupts off, the SoC's registers and the time belong to one moment. The plan's order
    // puts these reads first, so the PMU reads over SPMI can follow with interrupts allowed again.
    const ULX_interrupt_guard snapshot;
    ticks = ulx_timebase_get_ticks();
    for (; index < plan.read_count && plan.reads[index].kind < kPmuRegister; ++index) {
      samples[index] = ReadSoc(plan.reads[index]);
    }
  }
  for (; index < plan.read_count; ++index) {
    // Kinds beyond kPmuRegister take the sample's own start time as their value.
    samples[index] = plan.reads[index].kind == kPmuRegister ? ReadPmu(plan.reads[index]) : ticks;
  }
  return ticks;
}

void enrik_sampler_sample(Slot& slot) {
  const uint64_t* previous = slot.samples[slot.turn];
  // The two buffers swap roles, so the last sample becomes the previous one without a copy.
  slot.turn = !slot.turn;
  uint64_t* current = slot.samples[slot.turn];
  const uint64_t ticks = ReadAll(slot.plan, current);
  if (slot.measures_latency) {
    enrik_histogram_record(kLatency, ulx_timebase_ticks_to_us(ulx_timebase_get_ticks() - ticks));
  }

  // The first sample after Run has nothing to compare with, so it sends nothing and serves as the
  // baseline.
  for (uint32_t source = 0; slot.previous_ticks != 0 && source < abi::kSamplerSources; ++source) {
    SamplerRecord record;
    for (const SamplerPlan::Field& field :
         std::span(slot.plan.fields[source], slot.plan.field_counts[source])) {
      record.Append(field.format, current[field.read], previous[field.read],
                    ticks - slot.previous_ticks);
    }
    // Records start as zeros, so a source whose first record is all zeros sends nothing either.
    if (record != slot.records[source]) {
      enrik_event(abi::event::kSamplerRecord + source * abi::event::kClassStep,
                  {record.word(0), record.word(1), record.word(2), record.word(3)});
      slot.records[source] = record;
    }
  }
  slot.previous_ticks = ticks;
}

void Run(Slot& slot) {
  ULX_power_hold(true);
  // Otherwise the first rates after a wake would span the sleep.
  slot.previous_ticks = 0;
  ULX_timer_call_every(&slot.timer, slot.period_us);
}

void Pause(Slot& slot) {
  ULX_timer_cancel(&slot.timer);
  ULX_power_hold(false);
}

void enrik_sampler_power_callback(void*, uint32_t from, uint32_t to) {
  if (!IsGoingToSleep(from, to) && !IsWaking(from, to)) {
    return;
  }
  const ULX_workloop_guard guard(&loop);
  for (const std::unique_ptr<Slot>& slot : slots) {
    if (slot != nullptr) {
      IsWaking(from, to) ? Run(*slot) : Pause(*slot);
    }
  }
}

}  // namespace

void SetUpSampler() {
  // The power callback takes the loop's lock, so the loop is started before the callback is
  // registered. The flag comes last, when all is ready.
  kSamplerThread.Start(loop);
  enrik_histogram_register(kLatency, "Read Latency");
  ULX_power_register_callback(enrik_sampler_power_callback, nullptr);
  is_set_up = true;
}

bool HasSampler() { return is_set_up; }

uint32_t StartSampler(uint32_t index, uint32_t period_us, uint32_t mode, bool measure_latency) {
  const ULX_workloop_guard guard(&loop);
  const Shared table(&abi::SharedBuffer::sampler);
  const uint64_t sources = table->source_masks[index];
  if (sources == 0 || mode == kUnknownMode) {
    return abi::sampler::kRefused;
  }
  // The old run must release its pins before a new mode saves their settings. A refusal after this
  // leaves the slot stopped.
  enrik_sampler_stop(index);
  auto slot = std::make_unique<Slot>();
  if (slot == nullptr || !slot->plan.Build(*table, sources)) {
    return abi::sampler::kRefused;
  }
  slot->period_us = std::max(period_us, kShortestPeriodUs);
  // There is one latency histogram, so just slot 0 feeds it.
  slot->measures_latency = index == 0 && measure_latency;
  if (slot->measures_latency) {
    enrik_histogram_clear(kLatency.shape);
  }
  if (index == 0 && mode != 0) {
    enrik_sampler_pins(mode);
  }
  // The work item gets a plain pointer to the Slot, which stays valid because moving the
  // unique_ptr does not move the object. The timer must be filled in before Run starts it.
  AddWork<enrik_sampler_sample>(loop, slot->work, slot.get());
  slot->timer = {SignalWork, &slot->work};
  slots[index] = std::move(slot);
  Run(*slots[index]);
  return slots[index]->period_us;
}

ULX_status enrik_sampler_stop(uint32_t index) {
  if (index >= abi::kSamplerSlots) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // StartSampler calls this with the lock already held, so the guard must nest.
  const ULX_workloop_guard guard(&loop);
  // This takes over ownership, and the Slot is freed at the end of the block. The timer and the
  // work item both point into it, so they must be gone by then.
  if (const std::unique_ptr<Slot> slot = std::move(slots[index])) {
    Pause(*slot);
    ulx_workloop_remove_item(&slot->work);
    if (index == 0 && pin_mode != 0) {
      enrik_sampler_pins(0);
    }
  }
  return ULX_ST_OK;
}

}  // namespace enrik
