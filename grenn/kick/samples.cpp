/*
 * Takes counter samples around kicks and writes them as records into the host's sample ring. A
 * kick's sample point hands over to the source sampler when that is ready; otherwise it sets up
 * the hardware sampler if need be, writes the kick's tags and, by the capture options, takes a
 * sample itself or wakes the sampler thread for periodic ones. Records are built aside, copied
 * into the ring with wrap-around and published by moving sample_write last. The kept values, the
 * last sample's time and the ring position are shared between threads, so the software sampling
 * paths hold sampler_lock.
 */
#include "grenn/kick/samples.h"

#include <cstddef>
#include <cstring>

#include "grenn/abi/commands.h"
#include "grenn/abi/runtime.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/kick_steps.h"
#include "grenn/kick/sources.h"
#include "grenn/kick/waits.h"
#include "grenn/scheduler/arbitration.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/lock.h"

namespace grenn {

std::atomic<uint32_t> grenn_sampling_active{0};

namespace {

constexpr uint32_t kTraceSample = 1544;
constexpr uint32_t kTraceKickStart = 0x600;
constexpr uint32_t kTraceKickEnd = 0x601;
constexpr uint64_t kHeader = 0xfeed000000000000;
constexpr uint64_t kExtendedHeader = 0xfeed00000000c003;
/// Capture options 2: with both bits, periodic samples carry the extended counter blocks too.
constexpr uint8_t kExtendedInPeriodic = 3;
constexpr unsigned kMaxEntries = abi::kRegisterListEntries;
constexpr uint64_t kTriggerIdle = 0xff00ff001fffff;
constexpr uint32_t kPowerMeasurementStart = 0x80000000;
constexpr uint32_t kPartialRenderCount = 2164;
/// The staging record of a sample lies this far into the host's scratch area.
constexpr uint64_t kStagingOffset = 0x3800;

// How much of the ring a new record may fill. Mode 1 is not listed, so room() gives 0 for it;
// extended_pass writes that mode's records.
enum RingMode : uint8_t { kWholeRing = 2, kToTheEnd = 3, kCircular = 4 };

// The time and cycle count of the last sample are the firmware state's, so that applying the
// register list at a power-up starts them again.
struct SampleState {
  uint64_t last_header;
  uint64_t previous[kMaxEntries];  // one kept value per read, in entry order
  uint32_t pending_sample;         // the tags of a kick that the sampler thread is to sample
};
SampleState sampling;

abi::RuntimeBlock& runtime() { return *grenn_state.host.runtime; }
base::RegisterBlock window() { return grenn_gpu(); }

// Turns a running counter into its increase since this list entry was last read: 100 then 140
// gives 40. With nothing kept yet the whole value comes back, and unsigned subtraction stays right
// across one wrap of 64 bits.
uint64_t growth(unsigned index, uint64_t value) {
  const uint64_t grown = value - sampling.previous[index];
  sampling.previous[index] = value;
  return grown;
}

uint64_t counter_type_value(const abi::RegisterListEntry& entry, unsigned index, uint32_t op,
                            uint32_t a, uint64_t command) {
  uint32_t type;
  memcpy(&type, reinterpret_cast<const uint8_t*>(&entry) + 16, sizeof type);
  switch (type) {
    case 0:
    case 1: {
      // The partial-render count and the statistics block are a pixel command's.
      if (op == 3 || command == 0 ||
          load<uint32_t>(command, 0) != static_cast<uint32_t>(abi::Kind::kPixel)) {
        return 0;
      }
      // When no sample time is kept yet, the two pixel statistics are summed and scaled by 32768,
      // so 3 and 5 give 262144; later samples use the partial-render count.
      if (grenn_state.last_sample_time != 0) {
        return load<uint32_t>(command, kPartialRenderCount);
      }
      const uint64_t counts = load<uint64_t>(command, offsetof(abi::PixelCommand, pb_statistics));
      return counts == 0 ? 0 : (load<uint64_t>(counts, 0) + load<uint64_t>(counts, 8)) << 15;
    }
    case 5:
    case 6:
    case 7:
    case 8:
      return grenn_bank_counters(type);
    case 2:
    case 3:
    case 4: {
      // The DM's utilisation as the share arbitration counts it: compute, pixel or vertex.
      colth_dm_share_update(1);
      const uint64_t value = a == 2   ? colth_dm_utilisation(2, 4)
                             : a == 3 ? colth_dm_utilisation(1, 1)
                                      : colth_dm_utilisation(0, 0);
      return growth(index, value);
    }
    default:
      return 0;
  }
}

// Reads a counter by a packed descriptor: bits 60-63 choose the form, bits 0-19 give the register
// offset, and bits 24-43 name the trigger or selector register of forms 1 and 3. Form 1 returns
// the raw reading; forms 0, 2 and 3 return growth.
uint64_t register_read(uint64_t d, unsigned index) {
  const base::RegisterBlock g = window();
  const base::Register64 reg{d & 0xfffff};
  const uint32_t select = (d >> 24) & 0xfffff;
  switch (d >> 60) {
    case 0:
      return growth(index, g.Read(reg));
    case 1:
      g.Write(base::Register32{select}, 257);
      return g.Read(reg);
    case 2: {
      // Form 2 sums registers at a fixed stride. Count 3 and stride field 2 read offsets +0, +8
      // and +16, and a count field of 0 stands for 256.
      uint32_t n = (d >> 24) & 0xff;
      n = n == 0 ? 256 : n;
      const uint64_t stride = 4 * ((d >> 32) & 0xff);
      uint64_t sum = 0;
      for (uint32_t i = 0; i < n; ++i) {
        sum += g.Read(base::Register64{reg.offset + i * stride});
      }
      return growth(index, sum);
    }
    case 3: {
      const base::Register32 selector{select};
      // The old selection is restored after the read, so sampling does not disturb the selector's
      // setting.
      const uint32_t saved = g.Read(selector);
      g.Write(selector, (d >> 44) & 0xf);
      const uint64_t value = g.Read(reg);
      g.Write(selector, saved);
      return growth(index, value);
    }
    default:
      return sampling.previous[index];
  }
}

// Picks the reading by the low six bits of `control`: 0 is a computed counter, 1 a descriptor at
// byte 8 for register_read, and higher kinds read the register in bits 44-63 after an optional
// trigger write.
uint64_t entry_value(const abi::RegisterListEntry& entry, unsigned index, uint32_t op, uint32_t a,
                     uint64_t command) {
  const uint32_t kind = entry.control & 0x3f;
  if (kind == 0) {
    return counter_type_value(entry, index, op, a, command);
  }
  if (kind == 1) {
    uint64_t read;
    memcpy(&read, reinterpret_cast<const uint8_t*>(&entry) + 8, sizeof read);
    return register_read(read, index);
  }
  if (entry.trigger != 0) {
    window().Write(base::Register32{entry.trigger}, 257);
  }
  const uint64_t value =
      window().Read(base::Register64{static_cast<uint32_t>(entry.control >> 44)});
  // Width counts 16-bit pieces: 1 keeps the low 16 bits, 2 the low 32, 3 the low 48, and 0 gives a
  // value of 0.
  const unsigned width = entry.companions & 3;
  return width == 0 ? 0 : value & ((uint64_t{1} << (16 * width)) - 1);
}

/// Free room of the ring, in 8-byte words, by its mode.
uint32_t room(uint32_t size, uint32_t position) {
  const uint32_t read = grenn_state.host.config->sample_read / 8;
  switch (runtime().capture_mode) {
    case kWholeRing:
      return size;
    case kToTheEnd:
      return size - position - 1;
    case kCircular:
      // With 100 words, position 90 and the reader at word 20 this gives (20 + 100 - 90 - 1) % 100
      // = 29. The one word held back keeps a full ring from looking empty.
      return (read + size - position - 1) % size;
    default:
      return 0;
  }
}

// Copies with wrap-around, then cleans the cache over the whole ring, as the copy may lie in two
// pieces. Callers move sample_write afterwards, so the index does not get ahead of the data.
// `size` must not be 0.
void copy_into_ring(const uint64_t* words, uint32_t count, uint32_t position, uint32_t size) {
  auto* ring = reinterpret_cast<uint64_t*>(runtime().sample_ring);
  for (uint32_t i = 0; i < count; ++i) {
    ring[(position + i) % size] = words[i];
  }
  ULX_cache_clean(ring, 8 * size_t{size});
}

/// A periodic sample's record of the extended counter blocks, ahead of its own record, when any
/// block holds data. Returns the ring position after it.
uint32_t extended_record(uint32_t e, uint32_t f, uint64_t now, uint32_t position, uint32_t size) {
  uint64_t record[4 + 4 * gpu::kExtendedBlocks];
  const uint32_t units = grenn_extended_blocks(reinterpret_cast<uint32_t*>(record + 4));
  if (units == 0) {
    return position;
  }
  record[0] = kExtendedHeader | uint64_t{f} << 16 | uint64_t{units & 0xff} << 6;
  record[1] = now;
  record[2] = uint64_t{e} << 32;
  record[3] = 0;
  copy_into_ring(record, 4 + units, position, size);
  const uint32_t next = (position + 4 + units) % size;
  // Published here on its own, because the sample that follows may end without writing a record.
  grenn_state.host.config->sample_write = next * 8;
  return next;
}

}  // namespace

uint32_t grenn_extended_blocks(uint32_t* out) {
  const base::RegisterBlock g = window();
  uint32_t units = 0;
  for (unsigned block = 0; block < gpu::kExtendedBlocks; ++block) {
    // The select register decides which block the values show. Blocks whose first value is 0 are
    // skipped and the output stays packed: data in blocks 0 and 3 alone fills out[0..15] and
    // returns 8.
    g.Write(gpu::kExtendedSelect, block);
    if (static_cast<uint32_t>(g.Read(gpu::kExtendedValues)) == 0) {
      continue;
    }
    for (unsigned i = 0; i < 8; ++i) {
      out[2 * units + i] =
          static_cast<uint32_t>(g.Read(base::Register64{gpu::kExtendedValues.offset + 8 * i}));
    }
    units += 4;
  }
  return units;
}

uint64_t grenn_bank_counters(uint32_t type) {
  const auto sum = [](std::initializer_list<uint32_t> offsets) {
    uint64_t total = 0;
    for (unsigned bank = 0; bank < gpu::kCounterBanks; ++bank) {
      for (const uint32_t offset : offsets) {
        total += window().Read(base::Register32{gpu::CounterBankWord(bank, offset)});
      }
    }
    return total;
  };
  switch (type) {
    case 5: {
      uint64_t total = 0;
      for (uint32_t offset = 84; offset <= 1020; offset += 4) {
        total += sum({offset});
      }
      return total;
    }
    case 6:
      return sum({4});
    case 7:
      return sum({0});
    case 8:
      return sum({28, 32, 36});
    default:
      return 0;
  }
}

// Checks the capture switch, then the ring's room, then the period. A sample that fails one of
// these leaves the last sample's time and the kept values untouched, so its growth falls to the
// next sample.
void grenn_counter_sample(uint32_t a, uint32_t op, uint32_t c, uint32_t e, uint32_t f,
                          uint64_t command) {
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  abi::RuntimeBlock& block = runtime();
  abi::ConfigBlock& config = *grenn_state.host.config;
  const bool enabled = (block.capture_options2 & 2) != 0;
  // With the capture bit clear, a sample with `a` of 2 still goes ahead. Others leave a trace
  // whose upper half is 0xffff in place of the entry count.
  if (!enabled && a != 2) {
    grenn_trace(kTraceSample, e, f, op | a << 8 | 0xffff0000, config.sample_write);
    return;
  }
  const uint32_t entries =
      block.register_list_applied < kMaxEntries ? block.register_list_applied : kMaxEntries;
  const uint32_t length = entries + 4;
  const bool extended =
      op == 3 && (block.capture_options2 & kExtendedInPeriodic) == kExtendedInPeriodic;
  // extended_record does not check for room, so the worst case of both records is reserved here:
  // four words for each block and four head words on top of the plain record.
  const uint32_t needed = extended ? length + (gpu::kExtendedBlocks * 32 + 32) / 8 : length;
  const uint32_t size = block.sample_ring_size / 8;
  uint32_t position = size == 0 ? 0 : (config.sample_write / 8) % size;
  if (size == 0 || room(size, position) < needed) {
    // A periodic sample is dropped without a trace; the sampler loop tries again at once and would
    // otherwise fill the trace.
    if (op != 3) {
      grenn_trace(kTraceSample, e, f, op | a << 8 | 0xffff0000, config.sample_write);
    }
    return;
  }
  uint64_t now = grenn_host_time();
  if (op == 3 && now - grenn_state.last_sample_time < block.sampling_period) {
    return;
  }
  if (extended) {
    position = extended_record(e, f, now, position, size);
    // Reading the blocks takes time, so the main record gets a fresh stamp.
    now = grenn_host_time();
  }
  // Judged by the last entry alone: kinds 2 and up set a bit of 0x3e. Then a latch is requested,
  // no plain record is written here and the last sample's time stays as it was.
  if (entries != 0 && (block.register_list[entries - 1].control & 0x3e) != 0) {
    window().Write(gpu::kSampleLatchRequest, 1);
    return;
  }
  const uint64_t cycle_count = grenn_gpu_cycles();
  uint64_t* staging = reinterpret_cast<uint64_t*>(block.scratch + kStagingOffset);
  bool any = false;
  for (uint32_t i = 0; i < entries; ++i) {
    const abi::RegisterListEntry& entry = block.register_list[i];
    const uint64_t value = entry_value(entry, i, op, a, command);
    // Words are placed by the entry's own position, which may differ from list order. The copy
    // takes `entries` values, so a position beyond them would not reach the ring.
    staging[4 + (entry.position % kMaxEntries)] = value;
    any = any || value != 0;
  }
  // A sample of zeros writes no record, yet the time and cycle count below still move on.
  if (any) {
    // For `a` 1, op 2, ten entries and `f` 0 the low 16 bits are 0x8000 | 0x280 | 1 = 0x8281, plus
    // bits 4-5 carried over from the last header.
    const uint64_t header = kHeader | uint64_t{f} << 16 | uint64_t{op & 3} << 14 | (a & 0xf) |
                            uint64_t{entries & 0xff} << 6 | (sampling.last_header & 0x30);
    staging[0] = header;
    staging[1] = now;
    staging[2] = static_cast<uint32_t>(cycle_count - grenn_state.last_sample_cycles) | uint64_t{e}
                                                                                           << 32;
    staging[3] = c & 0x3f;
    copy_into_ring(staging, length, position, size);
    config.sample_write = ((position + length) % size) * 8;
    sampling.last_header = header;
    if (op == 1 || op == 2) {
      grenn_trace(kTraceSample, e, f, op | a << 8 | entries << 16, config.sample_write);
    }
  }
  grenn_state.last_sample_time = now;
  grenn_state.last_sample_cycles = cycle_count;
}

void grenn_trigger_counts(uint32_t n) {
  uint64_t count = 0;
  // n - 1 goes into every odd byte: n = 5 gives 0x0400040004000400. One byte holds counts of 1 to
  // 256; larger ones wrap.
  for (unsigned byte = 1; byte < 8; byte += 2) {
    count |= uint64_t{(n - 1) & 0xff} << (8 * byte);
  }
  window().Write(gpu::kTriggerCounts[0], count);
  window().Write(gpu::kTriggerCounts[1], count);
}

void grenn_trigger_presets() {
  constexpr uint32_t kPresets[6] = {40, 20, 2688, 1344, 0x142000, 0xa1000};
  for (unsigned i = 0; i < 6; ++i) {
    window().Write(base::Register32{gpu::kTriggerPresets.offset + 4 * i}, kPresets[i]);
  }
}

void colth_counter_sample_point(bool start, unsigned dm, unsigned slot, uint32_t w1, uint32_t w2,
                                uint64_t kick) {
  if (grenn_sources.ready != 0) {
    grenn_sources_sample_point(start, dm, slot, w1, w2, kick);
    return;
  }
  abi::RuntimeBlock& block = runtime();
  if (block.capture_active == 0) {
    return;
  }
  if (start && kick != 0) {
    grenn_counter_filter_update(kick);
  }
  const base::RegisterBlock g = window();
  const uint8_t options = block.capture_options;
  if (!start) {
    if ((options & 2) != 0) {
      grenn_counter_sample(dm, 2, slot, w1, w2, kick);
    }
    if ((options & 9) != 0) {
      grenn_trace(kTraceKickEnd, dm | (sampling.pending_sample != 0 ? 1u : 0u) << 4);
    }
    return;
  }
  // One-time setup with a hardware register as its mark, so it runs again once that register reads
  // 0. It is passed over when bit 1 of capture options 2 selects software samples.
  if ((block.capture_options2 & 2) == 0 && g.Read(gpu::kSamplerStarted) == 0) {
    const uint32_t n = block.cpms[0].parameter_count;
    if (n != 0) {
      for (unsigned i = 0; i < 8; ++i) {
        g.Write(base::Register32{gpu::kTriggers.offset + 8 * i}, 0);
      }
      grenn_spin([&] { return (g.Read(gpu::kTriggerStatus) & kTriggerIdle) == 0; });
      grenn_trigger_counts(n);
      if ((options & 2) != 0) {
        grenn_trigger_presets();
      }
      if ((options & 9) != 0) {
        g.Write(gpu::kTriggerMode, 2);
      }
      if ((options & 4) != 0) {
        g.Write(gpu::kTriggers, 0x8000);
      }
    }
    g.Write(gpu::kSamplerStarted, 1);
    if ((options & 4) != 0) {
      const abi::ConfigBlock& config = *grenn_state.host.config;
      // A factor of 0 means 125, and the cap of 0xffff keeps the value clear of the start bit.
      uint32_t rate = config.cpms_factor == 0 ? 125 : config.cpms_factor;
      rate = rate > 0xffff ? 0xffff : rate;
      g.Write(gpu::kPowerMeasurement, kPowerMeasurementStart | rate);
      g.Write(base::Register32{gpu::kPowerMeasurement.offset + 4}, 0);
      g.Write(base::Register32{gpu::kPowerMeasurement.offset + 8}, 0);
      g.Write(base::Register32{gpu::kPowerMeasurement.offset + 12}, 3);
      uint32_t shift = config.shift_exponent == 0 ? 15 : config.shift_exponent;
      // Held to 13-21, which fits the five-bit field at bit 8: an unset exponent gives 0xf00 and
      // 30 gives 0x1500.
      shift = shift < 13 ? 13 : shift > 21 ? 21 : shift;
      g.Write(gpu::kMeasurementControl,
              (g.Read(gpu::kMeasurementControl) & ~0x1f00u) | 6u | shift << 8);
    }
  }
  const uint64_t tag = uint64_t{w1} << 32 | w2;
  if (block.capture_mode == 1) {
    // In mode 1 the tag goes through the first tag register with slot 0 selected, whatever the DM,
    // and the earlier selection is put back.
    const uint32_t current = g.Read(gpu::kSlotSelect[0]);
    g.Write(gpu::kSlotSelect[0], 0);
    g.Write(gpu::kTag[0], tag);
    g.Write(gpu::kSlotSelect[0], current);
  } else {
    g.Write(gpu::kTag[dm], tag);
  }
  if ((options & 2) != 0) {
    grenn_counter_sample(dm, 1, slot, w1, w2, kick);
  }
  if ((options & 9) != 0) {
    // The low bit keeps this non-zero even when both tags are 0: the end trace tests it, and
    // extended_pass writes it into its records.
    sampling.pending_sample = w1 | w2 | 1;
    grenn_trace(kTraceKickStart, dm | 16);
    if ((block.capture_options2 & 2) != 0) {
      // Set before the event is raised, because the sampler's loop tests it before its first
      // sample.
      grenn_sampling_active.store(1);
      grenn_event_raise(grenn_sampler, events::sampler::kTick);
    }
  }
}

}  // namespace grenn

namespace grenn {
namespace {

/// The counter-block records of capture mode 1: while sampling stays active, one record of the
/// extended blocks that hold data, into the runtime block's ring.
template <typename GoOn>
void extended_pass(GoOn go_on) {
  const base::RegisterBlock g = window();
  g.Modify(gpu::kCounterBlockControl, 4, 1);
  while (go_on()) {
    // Taken anew each round, so a kick's own sample can get in between two records.
    ULX_lock_guard sampler(&grenn_state.sampler_lock);
    abi::RuntimeBlock& block = runtime();
    abi::ConfigBlock& config = *grenn_state.host.config;
    const uint64_t now = grenn_host_time();
    const uint64_t cycle_count = grenn_gpu_cycles();
    uint64_t record[3 + 4 * gpu::kExtendedBlocks];
    const uint32_t words = grenn_extended_blocks(reinterpret_cast<uint32_t*>(record + 3));
    const uint32_t size = block.sample_ring_size / 8;
    if (words != 0 && size != 0) {
      // words * 8 << 3 equals words << 6, where the other headers keep their length: 8 words give
      // 0x200.
      const uint64_t header = abi::kRuntimeSampleHeader | (uint64_t{words * 8} << 3 & 0x3fc0) |
                              (sampling.last_header & 0x30);
      record[0] = header;
      record[1] = now;
      record[2] = static_cast<uint32_t>(cycle_count - grenn_state.last_sample_cycles) |
                  uint64_t{sampling.pending_sample} << 32;
      const uint32_t position = (config.sample_write / 8) % size;
      copy_into_ring(record, 3 + words, position, size);
      config.sample_write = ((position + 3 + words) % size) * 8;
      sampling.last_header = header;
    }
    grenn_state.last_sample_time = now;
    grenn_state.last_sample_cycles = cycle_count;
  }
  g.ClearBits(gpu::kCounterBlockControl, 1);
}

}  // namespace

uint32_t grenn_sampler_tick(uint32_t, uint32_t*) {
  // The loop also ends when a pause or a stop arrives: neither clears the flag by itself, and the
  // thread must go on to serve them.
  constexpr uint32_t kLeave = events::sampler::kPause | events::sampler::kStop;
  const auto go_on = [] {
    return grenn_sampling_active.load() != 0 && (grenn_sampler.events.load() & kLeave) == 0;
  };
  const abi::RuntimeBlock& block = runtime();
  if (grenn_state.host.config->source_sampling != 0) {
    const abi::SourceDescriptor* source = grenn_source(0);
    while (go_on() && source != nullptr && (grenn_sources.active & 1) != 0 &&
           source->ring_count != 0) {
      colth_software_sample(source->first_ring, abi::kSamplePeriodic, 0, 0, ~0u, ~0u, 0);
    }
    return 0;
  }
  if (block.sample_ring == 0) {
    return 0;
  }
  if (block.capture_mode == 1) {
    extended_pass(go_on);
    return 0;
  }
  // The loop has no wait of its own; the sampling period is checked inside each call.
  while (go_on()) {
    grenn_counter_sample(0, 3, 0, ~0u, ~0u, 0);
  }
  return 0;
}

}  // namespace grenn
