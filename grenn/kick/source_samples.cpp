// Source 0's samples: the firmware reads the host's counter selection and writes one record into
// the source's first ring, at a kick's start or end or periodically from grenn_sampler. And the
// control streams' sample points while the sources are ready, which arm, tag and trigger them.
#include <cstring>

#include "grenn/abi/commands.h"
#include "grenn/abi/config.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/sources.h"
#include "grenn/scheduler/arbitration.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/lock.h"

namespace grenn {
namespace {

// Builds one record of source 0 in the host's staging buffer and copies it into a ring, for kick
// starts, kick ends and periodic ticks alike. The sampler lock covers the staging buffer, the
// previous derived values and the last time, cycles and header, so one sample finishes before the
// next begins. Each counter entry's low six control bits choose how its value is obtained: a
// firmware value, a described hardware read, or a register read after a common latch. The sample
// point uses the same path for source 0 at kicks, and drives the other sources through their
// registers.
constexpr uint32_t kTraceSampleWritten = 0x614;
constexpr uint32_t kNotLatched = 0xdeadbeef;
constexpr unsigned kLatchTries = 32;
constexpr uint32_t kSelectCounters = 0x300;
constexpr unsigned kMaxValues = 256;
constexpr uint32_t kPartialRenderCount = 2164;
constexpr uint32_t kCountsBlock = 40;

base::RegisterBlock window() { return grenn_gpu(); }

// Returns the growth since the last sample when the host gave a table of previous values, and the
// plain value otherwise. Bring-up zeroes that table, so the first sample after it reports the
// whole value.
uint64_t derived(unsigned type, unsigned index) {
  colth_dm_share_update(1);
  const abi::ConfigBlock& config = *grenn_state.host.config;
  // The vertex DM, the pixel DM and the three compute sub-queues.
  const uint64_t value = type == 2   ? colth_dm_utilisation(0, 0)
                         : type == 3 ? colth_dm_utilisation(1, 1)
                                     : colth_dm_utilisation(2, 4);
  // The table must hold this entry's whole 64-bit word: index 2 needs a previous_size of at least
  // 24 bytes.
  if (config.previous_values == 0 || 8 * (index + 1) > config.previous_size) {
    return value;
  }
  auto* previous = reinterpret_cast<uint64_t*>(config.previous_values) + index;
  const uint64_t grown = value - *previous;
  *previous = value;
  return grown;
}

uint64_t counter_type(const abi::CounterEntry& entry, unsigned index, uint32_t reason,
                      unsigned kind, uint64_t kick) {
  switch (entry.counter_type) {
    case 0:
    case 1: {
      // Types 0 and 1 have a value only at the end of a kick of kind 1 whose command starts with
      // the word 1; every other sample records 0 for them.
      if (reason != abi::kSampleKickEnd || kind != 1 || kick == 0 ||
          *reinterpret_cast<const uint32_t*>(kick) != 1) {
        return 0;
      }
      if (entry.counter_type == 1) {
        uint32_t count;
        memcpy(&count, reinterpret_cast<const uint8_t*>(kick) + kPartialRenderCount, sizeof count);
        return count;
      }
      uint64_t block;
      memcpy(&block, reinterpret_cast<const uint8_t*>(kick) + kCountsBlock, sizeof block);
      if (block == 0) {
        return 0;
      }
      const auto* counts = reinterpret_cast<const uint64_t*>(block);
      // The two counts are summed and scaled by 32768, so counts of 2 and 1 give 98304.
      return (counts[0] + counts[1]) << 15;
    }
    case 5:
    case 6:
    case 7:
    case 8:
      return grenn_bank_counters(entry.counter_type);
    default:
      return derived(entry.counter_type, index);
  }
}

/// A hardware counter read by the entry's description; nibbles without a read keep `value`.
uint64_t hardware_counter(uint64_t d, uint64_t value) {
  const base::RegisterBlock g = window();
  // The description packs the counter's offset in bits 0-19, the select register's in bits 24-43,
  // the selector in bits 44-47 and the way to read in bits 60-63.
  const base::Register64 counter{static_cast<uint32_t>(d & 0xfffff)};
  const base::Register32 select{static_cast<uint32_t>(d >> 24) & 0xfffff};
  switch (d >> 60) {
    case 3: {
      const uint32_t saved = g.Read(select);
      g.Write(select, static_cast<uint32_t>(d >> 44) & 0xf);
      const uint64_t read = g.Read(counter);
      // This form borrows the select register and must put the old selection back after the read,
      // whereas form 1 leaves kSelectCounters in place.
      g.Write(select, saved);
      return read;
    }
    case 1:
      g.Write(select, kSelectCounters);
      return g.Read(counter);
    case 0:
      return g.Read(counter);
    default:
      return value;
  }
}

uint64_t direct_register(const abi::CounterEntry& entry) {
  if (entry.latch != 0) {
    window().Write(base::Register32{entry.latch}, kSelectCounters);
  }
  const uint64_t value =
      window().Read(base::Register64{static_cast<uint32_t>(entry.control >> 44)});
  const unsigned width = entry.width < 4 ? entry.width : 4;
  // The width counts 16-bit units, so 2 keeps the low 32 bits. Widths of 4 or more take the whole
  // word, because shifting a 64-bit one by 64 would be undefined.
  return width == 4 ? value : value & ((uint64_t{1} << (16 * width)) - 1);
}

/// Latches the direct registers; false when the latch count never moved.
bool latch() {
  const base::RegisterBlock g = window();
  // The count is read before the latch is requested; read afterwards, it could already have moved
  // and the change would be missed.
  const uint32_t before = g.Read(gpu::kLatchCount);
  g.Write(gpu::kLatch, 1);
  for (unsigned i = 0; i < kLatchTries; ++i) {
    if (g.Read(gpu::kLatchCount) != before) {
      return true;
    }
  }
  return false;
}

void copy_into_ring(abi::SampleRingRecord& ring, const uint64_t* words, uint32_t count) {
  const uint64_t end = ring.base + ring.size;
  uint64_t at = ring.write_pointer;
  // A write pointer outside the ring, or one without room for a whole word, starts again at the
  // base.
  if (at < ring.base || at + 8 > end) {
    at = ring.base;
  }
  for (uint32_t i = 0; i < count; ++i) {
    *reinterpret_cast<uint64_t*>(at) = words[i];
    at += 8;
    // Wrapping is decided per word, so a record may be split over the ring's end. With base 0x1000
    // and size 0x20, a write at 0x1018 is followed by one at 0x1000.
    if (at + 8 > end) {
      at = ring.base;
    }
  }
  ring.write_pointer = at;
  // The words are cleaned before the ring record that carries the new write pointer.
  ULX_cache_clean(reinterpret_cast<void*>(ring.base), ring.size);
  ULX_cache_clean(&ring, sizeof ring);
}

}  // namespace

void colth_software_sample(unsigned ring_index, uint32_t reason, unsigned kind, unsigned slot,
                           uint32_t w1, uint32_t w2, uint64_t kick) {
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  const abi::SourceDescriptor* source = grenn_source(0);
  abi::SampleRingRecord* ring = grenn_ring_record(ring_index);
  const abi::ConfigBlock& config = *grenn_state.host.config;
  if (source == nullptr || ring == nullptr || ring->base == 0 || ring->size == 0 ||
      config.staging == 0) {
    return;
  }
  SamplerSources& state = grenn_sources;
  const uint64_t now = grenn_host_time();
  const uint64_t cycles = grenn_gpu_cycles();
  if (reason == abi::kSamplePeriodic) {
    const bool in_time = (source->options & abi::kPeriodMicroseconds) != 0;
    const uint64_t passed = in_time ? now - state.last_time : cycles - state.last_cycles;
    // An early tick leaves the stored time and cycles alone, so the wait keeps adding up: with a
    // period of 100, a tick at 60 is dropped and one at 110 is written. A kick's sample also
    // restarts the period.
    if (passed < source->period) {
      return;
    }
  }
  const uint32_t n = source->select_count < kMaxValues ? source->select_count : kMaxValues;
  const uint32_t entries = n < 512 ? n : 512;
  // One latch serves the whole record. Only the last entry is looked at, so a selection with
  // direct registers must end in one.
  const bool direct_last = entries != 0 && (config.entries[entries - 1].control & 0x3f) >= 2;
  const bool latched = !direct_last || latch();
  auto* record = reinterpret_cast<uint64_t*>(config.staging);
  for (uint32_t i = 0; i < entries; ++i) {
    const abi::CounterEntry& entry = config.entries[i];
    // Four header words come first, so position 3 lands in record[7]. The reference also lets an
    // unsupported hardware read keep what the staging buffer held.
    uint64_t& value = record[4 + entry.position % kMaxValues];
    switch (entry.control & 0x3f) {
      case 0:
        value = counter_type(entry, i, reason, kind, kick);
        break;
      case 1:
        value = hardware_counter(entry.read, value);
        break;
      default:
        // After a failed latch the marker is stored, so that stale register contents do not pass
        // for a sample.
        value = latched ? direct_register(entry) : kNotLatched;
        break;
    }
  }
  uint32_t length = 4 + n;
  if ((source->extended & 1) != 0) {
    // The extra blocks start right behind the values, at word 14 when n is 10, and their returned
    // length is counted in the record's 64-bit words.
    length += grenn_extended_blocks(reinterpret_cast<uint32_t*>(record + length));
  }
  // Bits 0-3 hold the reason, bits 6-13 the count, bits 14-15 the kind, and w2 starts at bit 16;
  // bits 4-5 are carried over from the previous header.
  const uint64_t header = abi::kSampleHeader | uint64_t{w2} << 16 | uint64_t{kind & 3} << 14 |
                          uint64_t{n & 0xff} << 6 | (state.last_header & 0x30) | (reason & 0xf);
  record[0] = header;
  record[1] = now;
  record[2] = static_cast<uint32_t>(cycles - state.last_cycles) | uint64_t{w1} << 32;
  record[3] = slot & 0x3f;
  copy_into_ring(*ring, record, length);
  if (reason != abi::kSamplePeriodic) {
    grenn_trace(kTraceSampleWritten, reason, ring->write_pointer);
  }
  state.last_header = header;
  state.last_time = now;
  state.last_cycles = cycles;
}

void grenn_counter_filter_update(uint64_t command) {
  struct Filter {
    uint32_t low;
    uint32_t high;
  };
  constexpr Filter kFilters[4] = {{1336, 1340}, {2188, 2192}, {1536, 1540}, {612, 616}};
  const uint32_t kind = *reinterpret_cast<const uint32_t*>(command);
  if (kind >= 4) {
    grenn_log("Invalid command type (%u)", kind);
    return;
  }
  // Each half is capped at 0x3fff before packing: 20000 becomes 16383, while a low word of 5 and a
  // high word of 2 give 0x20005.
  const auto word = [&](uint32_t offset) {
    uint32_t value;
    memcpy(&value, reinterpret_cast<const uint8_t*>(command) + offset, sizeof value);
    return value < 0x3fff ? value : 0x3fffu;
  };
  const uint32_t value = word(kFilters[kind].high) << 16 | word(kFilters[kind].low);
  const base::RegisterBlock g = window();
  // Kind 3 writes filter 2 alone, kind 0 writes filters 1 and 0, and kinds 1 and 2 write filter 0
  // alone.
  if (kind == 3) {
    g.Write(gpu::kCounterFilter[2], value);
    return;
  }
  if (kind == 0) {
    g.Write(gpu::kCounterFilter[1], value);
  }
  g.Write(gpu::kCounterFilter[0], value);
}

void grenn_sources_sample_point(bool start, unsigned dm, unsigned slot, uint32_t w1, uint32_t w2,
                                uint64_t kick) {
  SamplerSources& state = grenn_sources;
  const bool tagging = (state.options & (abi::kSampleAtKicks | abi::kTagKicks)) != 0;
  const auto each_active = [&](auto operation) {
    for (unsigned s = 0; s < 32; ++s) {
      const abi::SourceDescriptor* source = grenn_source(s);
      if (((state.active >> s) & 1) != 0 && source != nullptr && source->ring_count != 0) {
        operation(s, *source);
      }
    }
  };
  if (start) {
    if (kick != 0) {
      grenn_counter_filter_update(kick);
    }
    // Bring-up only sets the armed flag; the first kick start after it enables the sources, once,
    // before that kick is tagged.
    if (state.armed != 0) {
      each_active([](unsigned s, const abi::SourceDescriptor& source) {
        colthHALPerfCtrSourceSamplerEnableHW(s, source.first_ring);
      });
      state.armed = 0;
    }
    if (tagging) {
      each_active([&](unsigned s, const abi::SourceDescriptor& source) {
        colthHALPerfCtrSourceSamplerKickStart(s, source.first_ring, dm, slot, w1, w2, kick);
      });
    }
    return;
  }
  if (!tagging) {
    return;
  }
  each_active([&](unsigned s, const abi::SourceDescriptor& source) {
    if (s == 0) {
      if ((source.options & abi::kSampleAtKicks) != 0) {
        colth_software_sample(source.first_ring, abi::kSampleKickEnd, dm, slot, w1, w2, kick);
      }
    } else if ((source.options & abi::kTagKicks) != 0) {
      const base::RegisterBlock g = window();
      if (source.ring_select != 0) {
        g.Write(base::Register64{source.ring_select}, source.restart_value);
      }
      // The restart value is selected first, then the trigger bits are set, which makes a hardware
      // source sample at the kick's end without a firmware record.
      g.SetBits(base::Register64{source.trigger_block}, source.trigger_enable);
    }
  });
}

}  // namespace grenn
