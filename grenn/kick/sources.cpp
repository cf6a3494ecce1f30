// Programming the counter sources: the global sampler registers at bring-up, each hardware
// engine's rings, its trigger block, its start, the tags of a starting kick and the stop that
// keeps the ring pointers in the host's ring records, so that the next set-up goes on where the
// engine stopped. Every wait ends on its condition or on the recovery abort flag.
#include "grenn/kick/sources.h"

#include "grenn/abi/config.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/idle.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/waits.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/lock.h"

namespace grenn {

// Drives the sources through descriptors and ring records that live in the host's memory, while
// grenn_sources keeps which sources are active and whether they still have to be enabled. Bring-up
// resets the global registers, checks and programs each source, and leaves enabling to the first
// kick start. Work that concerns a whole engine is done on its first ring only, so rings must be
// handled in ascending order. Source 0 has no engine here: its branches deal with the software
// sampler and its buffer.
SamplerSources grenn_sources;

namespace {

constexpr uint32_t kTraceBringUp = 0x613;
constexpr uint32_t kTraceEnabled = 0x615;
constexpr uint32_t kKickStartWaitUs = 5;
constexpr unsigned kTriggerRegisters = 8;
constexpr uint64_t kPeriodBits = 0x1ffffffff;  // bits 0-32: the period, and bit 32 set
constexpr uint64_t kPeriodPreset = 0x3dffe00000000;
constexpr uint32_t kRegisterInitMinKind = 2;

base::RegisterBlock window() { return grenn_gpu(); }
abi::ConfigBlock& config() { return *grenn_state.host.config; }

base::Register32 r32(uint32_t offset) { return base::Register32{offset}; }
base::Register64 r64(uint32_t offset) { return base::Register64{offset}; }

bool first_ring(const abi::SourceDescriptor& source, unsigned ring) {
  return ring == source.first_ring;
}

// A zero ring_select means the source has no such register, and nothing is written.
void select_ring(const abi::SourceDescriptor& source, uint64_t value) {
  if (source.ring_select != 0) {
    window().Write(r64(source.ring_select), value);
  }
}

// The ring must not lie below first_ring, since the difference is unsigned. With first_ring 4 and
// a shift of 8, ring 6 selects 512.
void select_ring_of(const abi::SourceDescriptor& source, unsigned ring) {
  select_ring(source, uint64_t{ring - source.first_ring} << source.ring_select_shift);
}

// The trigger registers are 8 bytes apart, so the last one zeroed is at block + 56.
void zero_triggers(uint32_t block) {
  for (unsigned i = 0; i < kTriggerRegisters; ++i) {
    window().Write(r32(block + 8 * i), 0);
  }
}

/// The engine stops: its triggers zeroed, its work drained, its running register cleared.
void engine_stop(const abi::SourceDescriptor& source) {
  const base::RegisterBlock g = window();
  // An engine that is not running is left alone, which makes a repeated stop harmless to its
  // registers.
  if (g.Read(r32(source.running)) == 0) {
    return;
  }
  g.Write(r32(source.stop_register), 0);
  // The triggers are zeroed before the two waits, so that they start no new work while the engine
  // drains.
  zero_triggers(source.trigger_block);
  grenn_spin([&] { return (g.Read(r64(source.trigger_status)) & source.trigger_busy) == 0; });
  grenn_spin([&] { return (g.Read(r64(source.status)) & source.status_busy) == 0; });
  // Cleared last, because colthHALPerfCtrSourceSamplerEnableHW takes zero here as leave to set the
  // triggers up again.
  g.Write(r32(source.running), 0);
}

/// The ring pointers go back into the host's record.
void save_pointers(const abi::SourceDescriptor& source, unsigned ring) {
  abi::SampleRingRecord* record = grenn_ring_record(ring);
  if (record == nullptr) {
    return;
  }
  // The pointer registers are those of the selected ring, so the selection has to come before both
  // reads.
  select_ring_of(source, ring);
  record->write_pointer = window().Read(r64(source.write_pointer));
  record->read_pointer = window().Read(r64(source.read_pointers[0]));
  // The record is cleaned so that the saved pointers reach memory, where
  // colthHALPerfCtrSourceSamplerSetup's next run and the host find them.
  ULX_cache_clean(record, sizeof *record);
}

/// Stop, recovery and power-off of a hardware engine differ only for source 0.
void engine_halt(unsigned s, unsigned ring) {
  abi::SourceDescriptor* source = grenn_source(s);
  if (source == nullptr) {
    return;
  }
  // The engine stops on the first ring's call, before any pointers are saved. Taking another ring
  // first would save its pointers while the engine could still move them.
  if (first_ring(*source, ring)) {
    select_ring(*source, source->restart_value);
    engine_stop(*source);
  }
  save_pointers(*source, ring);
}

void clean_buffer(const abi::SourceDescriptor& source) {
  if (source.buffer != 0 && source.buffer_size != 0) {
    ULX_cache_clean_invalidate(reinterpret_cast<void*>(source.buffer), source.buffer_size);
  }
}

/// The host's register initialisation entries: a reset of a select register, a run of companion
/// writes and one masked write.
void apply_register_init() {
  const base::RegisterBlock g = window();
  const abi::ConfigBlock& c = config();
  const uint32_t count = c.entry_count < 512 ? c.entry_count : 512;
  for (uint32_t i = 0; i < count; ++i) {
    const abi::CounterEntry& entry = c.entries[i];
    // Kinds 0 and 1 are the ones colth_software_sample does not read as direct registers, and they
    // get no initialisation here.
    if ((entry.control & 0x3f) < kRegisterInitMinKind) {
      continue;
    }
    // The same bytes are read through a second layout, while the register offsets still come from
    // the entry's control word.
    const auto& words = reinterpret_cast<const abi::RegisterListEntry&>(entry);
    if (words.trigger != 0) {
      g.Write(r32(words.trigger), gpu::kSlotSelectReset);
    }
    // The first register takes the entry's value and the others take 4, at steps of 8 bytes: three
    // companions write first, first + 8 and first + 16. A count of 0 or above 4 writes none.
    if (words.companions >= 1 && words.companions <= 4) {
      const uint32_t first = static_cast<uint32_t>(entry.control >> 24) & 0xfffff;
      g.Write(r32(first), words.companion_value);
      for (unsigned k = 1; k < words.companions; ++k) {
        g.Write(r32(first + 8 * k), 4);
      }
    }
    // The mask drops the two low bits, which belong to the kind in control's bits 0-5: a control
    // of 0x12352 has kind 0x12 and target 0x1234.
    const base::Register32 target = r32(static_cast<uint32_t>(entry.control >> 4) & 0xffffc);
    g.Modify(target, words.mask, words.value);
  }
}

}  // namespace

// Null stands for a missing table as well as an index past its end; bring-up ends its loop on it.
abi::SourceDescriptor* grenn_source(unsigned source) {
  const abi::ConfigBlock& c = config();
  if (c.sources == 0 || source >= c.source_count) {
    return nullptr;
  }
  return reinterpret_cast<abi::SourceDescriptor*>(c.sources) + source;
}

// Only a missing table gives null, so the ring index must come from a valid descriptor.
abi::SampleRingRecord* grenn_ring_record(unsigned ring) {
  const uint64_t table = config().ring_records;
  return table == 0 ? nullptr : reinterpret_cast<abi::SampleRingRecord*>(table) + ring;
}

uint64_t grenn_gpu_cycles() {
  const base::RegisterBlock g = window();
  const base::Register32 high{gpu::kCycles.offset + 4};
  const base::Register32 low{gpu::kCycles.offset};
  uint32_t before = g.Read(high);
  for (;;) {
    const uint32_t value = g.Read(low);
    const uint32_t after = g.Read(high);
    // The low half counts only if the high half was the same before and after it. If high goes
    // from 1 to 2 around the read, the low value is thrown away and read again with 2 as the new
    // reference.
    if (after == before) {
      return uint64_t{after} << 32 | value;
    }
    before = after;
  }
}

uint32_t colthHALPerfCtrSourceSetup() {
  // colth_software_sample reads and updates last_time and last_cycles under this lock, so they
  // must not be reset in the middle of a sample.
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  const base::RegisterBlock g = window();
  for (unsigned dm = 0; dm < gpu::kDms; ++dm) {
    g.Write(gpu::kSlotSelect[dm], gpu::kSlotSelectReset);
    g.Write(gpu::kTag[dm], 0);
  }
  for (const base::Register32 filter : gpu::kCounterFilter) {
    g.Write(filter, gpu::kCounterFilterReset);
  }
  g.SetBits(gpu::kCounterBlockControl, 0x18);
  g.Modify(gpu::kCounterBlockControl, 4, 1);
  // Zeroed here because colthHALPerfCtrSourceSamplerSetup reads this register back and adds to it.
  g.Write(gpu::kSamplingPeriod, 0);
  grenn_sources.last_time = 0;
  // Cycles start from now, so the first record's cycle difference covers only the time since this
  // set-up.
  grenn_sources.last_cycles = grenn_gpu_cycles();
  apply_register_init();
  g.Write(gpu::kSamplerMarkerRegister, abi::kSamplerMarker);
  return 1;
}

uint32_t colthHALPerfCtrSourceSamplerSetup(unsigned s, unsigned ring) {
  abi::SourceDescriptor* source = grenn_source(s);
  const abi::SampleRingRecord* record = grenn_ring_record(ring);
  if (s == 0 || source == nullptr || record == nullptr) {
    return 1;
  }
  const base::RegisterBlock g = window();
  const uint64_t mask = source->address_mask;
  select_ring_of(*source, ring);
  g.Write(r32(source->format), uint32_t{record->format_high} << 8 | record->format_low);
  const uint64_t base = record->base & mask;
  g.Write(r64(source->base), base);
  // The end register takes the address of the last 16 bytes: base 0x1000 and size 0x4000 give
  // 0x4ff0.
  g.Write(r64(source->end), (base + record->size - 16) & mask);
  // The pointers come from the host's record, where a halt saved them, so the ring is resumed and
  // not restarted.
  g.Write(r64(source->read_pointers[0]), record->read_pointer & mask);
  g.Write(r64(source->read_pointers[1]), record->read_pointer & mask);
  g.Write(r64(source->write_pointer), record->write_pointer & mask);
  g.Write(r64(source->limit_a), (record->limit_a & mask) | source->limit_bits);
  g.Write(r64(source->limit_b), (record->limit_b & mask) | source->limit_bits);
  g.Write(r32(source->enable_register), 1u << (source->enable_bit & 31));
  // What follows belongs to the engine and not to a ring, so it runs once per source.
  if (!first_ring(*source, ring)) {
    return 1;
  }
  select_ring(*source, source->restart_value);
  const uint32_t n = source->select_count < 256 ? source->select_count : 256;
  for (uint32_t i = 0; i < n; ++i) {
    g.Write(r32(source->first_select + 4 * i), source->selects[i]);
  }
  const uint32_t options = source->options;
  if (n > 0 &&
      (source->periodic != 0 || (options & (abi::kPeriodMicroseconds | abi::kPeriodTicks)))) {
    uint64_t value = g.Read(gpu::kSamplingPeriod);
    if ((options & abi::kSampleAtKicks) != 0) {
      value |= kPeriodPreset;
    }
    // A period in ticks is used as it stands; otherwise it is multiplied by 1000 and divided by
    // 24, so 48 becomes 2000.
    const uint32_t period = (options & abi::kPeriodTicks) != 0
                                ? source->period
                                : static_cast<uint32_t>(source->period * 1000u) / 24u;
    // Only bits 0-32 are replaced. The preset starts at bit 33 and survives, as does whatever an
    // earlier source set up there.
    value = (value & ~kPeriodBits) | period | uint64_t{1} << 32;
    g.Write(gpu::kSamplingPeriod, value);
  }
  return 1;
}

uint32_t colthHALPerfCtrSourceSamplerRDESetupTrigger(const abi::SourceDescriptor& source) {
  const uint32_t n = source.select_count;
  if (n == 0) {
    return 1;
  }
  const base::RegisterBlock g = window();
  // Old triggers are zeroed and drained before the new counts go in. With no selected counters the
  // function returns before touching them.
  zero_triggers(source.trigger_block);
  grenn_spin([&] { return (g.Read(r64(source.trigger_status)) & source.trigger_busy) == 0; });
  grenn_trigger_counts(n);
  if ((source.options & abi::kSampleAtKicks) != 0) {
    grenn_trigger_presets();
  }
  if ((source.options & (abi::kPeriodMicroseconds | abi::kPeriodTicks)) != 0) {
    g.Write(gpu::kTriggerMode, 2);
  }
  return 1;
}

uint32_t colthHALPerfCtrSourceSamplerEnableHW(unsigned s, unsigned ring) {
  abi::SourceDescriptor* source = grenn_source(s);
  if (source == nullptr) {
    return 1;
  }
  if (s == 0) {
    if ((source->options & (abi::kPeriodMicroseconds | abi::kPeriodTicks)) != 0) {
      grenn_trace(kTraceEnabled, ring);
      // The flag is stored before the event is raised, so a sampler woken by the event already
      // finds sampling active.
      grenn_sampling_active.store(1);
      grenn_event_raise(grenn_sampler, events::sampler::kTick);
    }
    return 1;
  }
  const base::RegisterBlock g = window();
  select_ring(*source, source->restart_value);
  // The triggers are set up only while the engine is stopped; on a running engine this call merely
  // sets the trigger bits again when kicks are tagged.
  if (g.Read(r32(source->running)) == 0) {
    colthHALPerfCtrSourceSamplerRDESetupTrigger(*source);
    g.Write(r32(source->running), 1);
  }
  if ((source->options & abi::kTagKicks) != 0) {
    g.SetBits(r64(source->trigger_block), source->trigger_enable);
  }
  return 1;
}

uint32_t colthHALPerfCtrSourceSamplerKickStart(unsigned s, unsigned ring, unsigned kind,
                                               unsigned slot, uint32_t w1, uint32_t w2,
                                               uint64_t kick) {
  abi::SourceDescriptor* source = grenn_source(s);
  if (source == nullptr) {
    return 1;
  }
  if (s == 0) {
    if ((source->options & abi::kSampleAtKicks) != 0) {
      colth_software_sample(ring, abi::kSampleKickStart, kind, slot, w1, w2, kick);
    }
    return 1;
  }
  const base::RegisterBlock g = window();
  select_ring(*source, source->restart_value);
  if ((source->options & abi::kTagKicks) != 0) {
    // This wait is bounded, and the tag is written even if the engine is still busy when it ends,
    // so a kick is held up only briefly.
    grenn_spin_for(
        [&] { return (g.Read(r64(source->trigger_status)) & source->kick_start_busy) == 0; },
        kKickStartWaitUs);
  }
  // Kinds above 2 use the third tag register. Each slot has its own 8 bytes unless the tag is
  // shared: kind 1, slot 2 writes tag_registers[1] + 16.
  const uint32_t tag =
      source->tag_registers[kind < 3 ? kind : 2] + (source->shared_tag == 0 ? 8 * slot : 0);
  g.Write(r64(tag), uint64_t{w1} << 32 | w2);
  return 1;
}

uint32_t colthHALPerfCtrSourceSamplerStop(unsigned s, unsigned ring) {
  if (s != 0) {
    engine_halt(s, ring);
    return 1;
  }
  // The sampler thread must have left its pass before the buffer is handed to the host.
  grenn_sampler_park();
  if (const abi::SourceDescriptor* source = grenn_source(0)) {
    clean_buffer(*source);
  }
  return 1;
}

// Differs from the stop only for source 0, whose buffer is cleaned without parking the sampler
// thread first.
uint32_t colthHALPerfCtrSourceSamplerRecovery(unsigned s, unsigned ring) {
  if (s != 0) {
    engine_halt(s, ring);
  } else if (const abi::SourceDescriptor* source = grenn_source(0)) {
    clean_buffer(*source);
  }
  return 1;
}

// Hardware engines are halted and their pointers saved as in a stop; for source 0 nothing is done.
uint32_t colthHALPerfCtrSourceSamplerPowerOff(unsigned s, unsigned ring) {
  if (s != 0) {
    engine_halt(s, ring);
  }
  return 1;
}

// Visits each active source's rings upwards from first_ring, the order engine_halt relies on:
// first_ring 4 with ring_count 3 gives 4, 5, 6.
void grenn_sources_each_ring(uint32_t (*operation)(unsigned source, unsigned ring)) {
  for (unsigned s = 0; s < 32; ++s) {
    const abi::SourceDescriptor* source = grenn_source(s);
    if (((grenn_sources.active >> s) & 1) == 0 || source == nullptr) {
      continue;
    }
    for (uint32_t j = 0; j < source->ring_count; ++j) {
      operation(s, source->first_ring + j);
    }
  }
}

void colth_sampler_bringup() {
  abi::ConfigBlock& c = config();
  if (c.previous_values != 0 && c.previous_size != 0) {
    // These are the values source 0's derived counters are subtracted from, so zeroes make the
    // next sample report them in full.
    __builtin_memset(reinterpret_cast<void*>(c.previous_values), 0, c.previous_size);
    ULX_cache_clean(reinterpret_cast<void*>(c.previous_values), c.previous_size);
  }
  // Must precede the per-ring set-up below, whose sampling period it would otherwise wipe.
  colthHALPerfCtrSourceSetup();
  grenn_sources.active = 0;
  grenn_sources.options = 0;
  for (unsigned s = 0; s < 32; ++s) {
    abi::SourceDescriptor* source = grenn_source(s);
    if (source == nullptr) {
      break;
    }
    // A source without options is off. The result is written into the host's descriptor.
    source->valid = source->options != 0 ? 1 : 0;
    for (uint32_t j = 0; j < source->ring_count && source->valid != 0; ++j) {
      const abi::SampleRingRecord* record = grenn_ring_record(source->first_ring + j);
      if (record == nullptr || record->base == 0 || record->size == 0) {
        // One ring without a record, base or size rules out the whole source, and this is settled
        // before any of its rings is programmed.
        source->valid = 0;
      }
    }
    if (source->valid == 0) {
      continue;
    }
    for (uint32_t j = 0; j < source->ring_count; ++j) {
      colthHALPerfCtrSourceSamplerSetup(s, source->first_ring + j);
    }
    // Only sources that passed the checks enter the mask and the combined options, which the
    // sample point uses to decide whether kicks are sampled or tagged.
    grenn_sources.active |= 1u << s;
    grenn_sources.options |= source->options;
    if (s == 0) {
      grenn_sources.source0_options = source->options;
    }
  }
  // Set after all sources are programmed, since the sample points belong to the time when the
  // sources are ready.
  grenn_sources.ready = 1;
  grenn_sources.armed = 1;
  grenn_trace(kTraceBringUp, grenn_sources.active);
}

}  // namespace grenn
