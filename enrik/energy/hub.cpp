#include "enrik/energy/hub.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <utility>

#include "arch/cpu.h"
#include "enrik/abi/energy.h"
#include "enrik/abi/messages.h"
#include "enrik/host/parameters.h"
#include "enrik/perf/drivers.h"
#include "enrik/report/channel.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "enrik/threads.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

constexpr size_t kSources = base::ToUnderlying(EnergySource::kCount);
constexpr const char* kSourceNames[kSources] = {
    "BAT",  "PSU",  "BUCK", "LDO",   "SOC", "DRAM", "ECPU", "PCPU", "ECORE", "PCORE",
    "ECPM", "PCPM", "GPU",  "TENSA", "ISP", "VEXO", "VDEC", "MSR",  "DCS",   "GPU SRAM"};

constexpr size_t kPageBytes = size_t{1} << abi::kPageShift;
constexpr uint32_t kNoCounter = 255;

/// Ours, as the hub's configuration: the stop is for bringing up a board, and no one supply of
/// this SoC can draw so much.
constexpr bool kStopOnImplausiblePower = false;
constexpr uint32_t kMostPlausibleMilliwatts = 30'000;

struct HostBuffer {
  uint64_t host_page;
  std::span<abi::EnergySample> entries;  // empty while the slot is free
  uint32_t next;
  ULX_mc_cookie cookie;
};

struct Counter {
  EnergySource source;
  uint8_t sub_channel;
  uint32_t references;
  HostBuffer buffers[4];
};

struct Source : EnergySourceRecord {
  uint32_t first_counter = 0;
};

abi::EnergyPage* page = nullptr;
ULX_mc_cookie page_cookie = nullptr;
Source sources[kSources];
Counter counter_storage[abi::kMaxEnergyCounters];
std::span<Counter> counters;
ULX_lock buffer_lock;

uint64_t page_enabled = 0;  // the references that the page's mask holds
uint32_t node_mask = 0;     // a set bit has dropped one reference
ULX_workitem doorbell_work;

Source& SourceOf(EnergySource source) { return sources[base::ToUnderlying(source)]; }

uint32_t enrik_energy_counter_index(EnergySource id, uint8_t sub_channel) {
  if (counters.empty() || id >= EnergySource::kCount || sub_channel >= 32) {
    return kNoCounter;
  }
  const Source& source = SourceOf(id);
  const uint32_t bit = base::Bit(sub_channel);
  return (source.sub_channels & bit) != 0
             ? source.first_counter + std::popcount(source.sub_channels & (bit - 1))
             : kNoCounter;
}

/// Millijoules.
uint64_t enrik_energy_counter_read(uint32_t index) {
  const Counter& counter = counters[index];
  const Source& source = SourceOf(counter.source);
  if (source.meter == nullptr) {
    return page->values[index] / 1'000'000;
  }
  const PerformanceGuard guard;
  const bool is_off = source.driver_on != nullptr && *source.driver_on == 0;
  return ReadCounter(source.meter, kSelectorBank(is_off ? CarriedCount::kCarriedBank : 0) |
                                       (source.first_channel + counter.sub_channel)) /
         1'000'000;
}

uint64_t RegisterAddress(const Source& source, uint8_t sub_channel) {
  uint64_t offset = 0;
  uint64_t address = 0;
  const bool is_known = ULX_dev_control(source.meter, kGetWord, source.first_channel + sub_channel,
                                        &offset) == ULX_ST_OK &&
                        ULX_vm_virt_to_phys(source.meter->base + offset, &address) == ULX_ST_OK;
  return is_known ? address : abi::kUnmappedCounter;
}

void Publish(uint32_t index) {
  const Counter& counter = counters[index];
  const Source& source = SourceOf(counter.source);
  const char* source_name = kSourceNames[base::ToUnderlying(counter.source)];
  char* name = page->names[index];
  if (std::has_single_bit(source.sub_channels)) {
    snprintf(name, sizeof page->names[0], "%s", source_name);
  } else {
    snprintf(name, sizeof page->names[0], "%s%u", source_name, counter.sub_channel);
  }
  page->values[index] = source.meter != nullptr ? RegisterAddress(source, counter.sub_channel) : 0;
  page->intervals_us[index] = source.interval_us;
  page->units_per_nanojoule[index] = 1;
  page->register_bits[index] = 64;
  page->sources[index] = base::ToUnderlying(counter.source);
  page->sub_channels[index] = counter.sub_channel;
  page->is_direct[index] = source.meter != nullptr;
  page->can_be_switched[index] = source.enable != nullptr;

  AddChannel<enrik_energy_counter_read>(ChannelKey("ECNTER%02u", index), "Energy Counters", name,
                                        index);
  if (source.power_histogram != nullptr && index == source.first_counter) {
    enrik_histogram_register(*source.power_histogram, "Device Power");
  }
}

/// Returns the counters that start enabled.
uint64_t NumberCounters() {
  uint32_t count = 0;
  uint64_t always_on = 0;
  for (uint8_t id = 0; id < kSources; ++id) {
    Source& source = sources[id];
    source.first_counter = count;
    for (uint32_t bits = source.sub_channels; bits != 0; bits &= bits - 1) {
      const uint8_t sub_channel = std::countr_zero(bits);
      always_on |= (source.always_on & base::Bit(sub_channel)) != 0 ? base::Bit64(count) : 0;
      counter_storage[count++] = {.source = EnergySource{id}, .sub_channel = sub_channel};
    }
  }
  counters = {counter_storage, count};
  return always_on;
}

/// Makes `held`, the references that one owner has, into `wanted`, as far as counters can be
/// switched.
uint64_t ChangeReferences(uint64_t held, uint64_t wanted) {
  return (held | enrik_energy_counter_enable(wanted & ~held, true)) &
         ~enrik_energy_counter_enable(held & ~wanted, false);
}

void enrik_hub_mask_work() {
  // Whatever this side wrote to the page has been cleaned already.
  ULX_dcache_invalidate(&page->enabled, sizeof page->enabled);
  page->enabled = page_enabled = ChangeReferences(page_enabled, page->enabled);
  ULX_cache_clean(&page->enabled, sizeof page->enabled);
}

void enrik_hub_interrupt(void*) { ulx_workitem_signal(&doorbell_work); }

constexpr uint32_t kParameterIds[] = {0};
constexpr enrik_param_group kParameters{
    .name = "EHUB",
    .kind = 2,
    .ids = kParameterIds,
    .describe = [](uint32_t, char* name, size_t size) { snprintf(name, size, "ehub-node-mask"); },
    .get = [](uint32_t) { return node_mask; },
    .set =
        [](uint32_t, uint32_t value) {
          return node_mask = ~base::Low32(ChangeReferences(~node_mask, ~value));
        },
};

void Append(HostBuffer& buffer, const abi::EnergySample& sample) {
  abi::EnergySample& entry = buffer.entries[buffer.next] = sample;
  ULX_cache_clean(&entry, sizeof entry);
  buffer.next = (buffer.next + 1) % buffer.entries.size();
}

}  // namespace

void CreateEnergyHub() {
  node_mask = settings.node_mask;
  enrik_param_group_add(kParameters);
  void* memory = ulx_aligned_alloc(kPageBytes, kPageBytes);
  if (memory != nullptr) {
    std::ranges::fill_n(static_cast<char*>(memory), kPageBytes, 0);
    page = static_cast<abi::EnergyPage*>(memory);
    ulx_mc_map_range(page, kPageBytes, &page_cookie, ULX_MC_CACHED);
  }
}

uint64_t EnergyPageAddress() { return page != nullptr ? ULX_mc_get_cookie_info(page_cookie) : 0; }

void DefineEnergySource(EnergySource source, const EnergySourceRecord& record) {
  SourceOf(source) = {record};
}

void SetUpEnergyHub() {
  if (page == nullptr) {
    return;
  }
  const uint64_t always_on = NumberCounters();
  for (uint32_t index = 0; index < counters.size(); ++index) {
    Publish(index);
  }
  page->enabled = page_enabled =
      enrik_energy_counter_enable(always_on & ~uint64_t{node_mask}, true);
  page->doorbell_address = board::kPlatform.base + doorbell::Offset(board::kEnergyHubInput);
  page->doorbell_bit = doorbell::Bit(board::kEnergyHubInput);
  ULX_cache_clean(page, sizeof *page);
  soc::gates.registers().Write(board::kEnergyPageNumber, EnergyPageAddress() >> abi::kPageShift);

  AddWork<enrik_hub_mask_work>(*ULX_platform_endpoint_workloop(), doorbell_work);
  AttachDoorbell(board::kEnergyHubInput, enrik_hub_interrupt, nullptr);
  EnableDoorbell(board::kEnergyHubInput, true);
}

uint64_t enrik_energy_counter_enable(uint64_t mask, bool on) {
  uint64_t switchable = 0;
  for (uint32_t index = 0; index < counters.size(); ++index) {
    Counter& counter = counters[index];
    const auto enable = SourceOf(counter.source).enable;
    if ((mask & base::Bit64(index)) == 0 || enable == nullptr) {
      continue;
    }
    switchable |= base::Bit64(index);
    if (on ? counter.references++ == 0 : counter.references != 0 && --counter.references == 0) {
      enable(on, counter.source, counter.sub_channel);
    }
  }
  return switchable;
}

void AttachEnergyBuffer(uint32_t index, uint64_t host_page, uint32_t entries) {
  if (index >= counters.size() || entries == 0) {
    return;
  }
  const auto slot = std::ranges::find_if(
      counters[index].buffers, [](const HostBuffer& buffer) { return buffer.entries.empty(); });
  void* address = nullptr;
  ULX_mc_cookie cookie = nullptr;
  if (slot == std::end(counters[index].buffers) ||
      ULX_mc_register_remote(host_page << abi::kPageShift,
                             base::AlignUp(entries * sizeof(abi::EnergySample), kPageBytes),
                             &address, &cookie, ULX_MC_CACHED) != ULX_ST_OK) {
    return;
  }
  ULX_mc_assume(cookie);
  arch::DataMemoryBarrier();
  {
    const ULX_lock_guard guard(&buffer_lock);
    *slot = {host_page, {static_cast<abi::EnergySample*>(address), entries}, 0, cookie};
  }
  enrik_energy_counter_enable(base::Bit64(index), true);
}

uint32_t DetachEnergyBuffer(uint32_t index, uint64_t host_page) {
  if (index >= counters.size()) {
    return 0;
  }
  const auto slot = std::ranges::find_if(counters[index].buffers, [&](const HostBuffer& buffer) {
    return !buffer.entries.empty() && buffer.host_page == host_page;
  });
  if (slot == std::end(counters[index].buffers)) {
    return 0;
  }
  const HostBuffer buffer = [&] {
    const ULX_lock_guard guard(&buffer_lock);
    return std::exchange(*slot, {});
  }();
  ULX_mc_release(buffer.cookie, true);
  ULX_mc_unregister(buffer.cookie);
  enrik_energy_counter_enable(base::Bit64(index), false);
  return (buffer.next != 0 ? buffer.next : buffer.entries.size()) - 1;
}

void enrik_node_energy(EnergySource id, uint8_t sub_channel, uint64_t time_us, uint64_t nanojoules,
                       const std::array<uint32_t, 4>& values) {
  const uint32_t index = enrik_energy_counter_index(id, sub_channel);
  if (index == kNoCounter) {
    return;
  }
  const Source& source = SourceOf(id);
  if (kStopOnImplausiblePower && values[0] > kMostPlausibleMilliwatts) {
    using Wide = unsigned long long;
    ULX_abort("[3/11] Node %u power was %u mW. %llu total ticks, %llu delta nJ, %llu total nJ",
              base::ToUnderlying(id), values[0], Wide{time_us}, Wide{nanojoules},
              Wide{page->values[index]});
  }

  const ULX_lock_guard guard(&buffer_lock);
  if (source.meter == nullptr) {
    page->values[index] += nanojoules;
    ULX_cache_clean(&page->values[index], sizeof(uint64_t));
  }
  for (HostBuffer& buffer : counters[index].buffers) {
    if (!buffer.entries.empty()) {
      Append(buffer, {nanojoules, time_us, values[0], {values[1], values[2], values[3]}});
    }
  }
  page->update_times[index] = time_us;
  ULX_cache_clean(&page->update_times[index], sizeof(uint64_t));
  if (source.power_histogram != nullptr && index == source.first_counter) {
    enrik_histogram_record(*source.power_histogram, values[0]);
  }
}

}  // namespace enrik
