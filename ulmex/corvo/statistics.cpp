#include "ulmex/corvo/statistics.h"

#include <utility>

#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/stack_watermark.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/tracekit.h"
#include "ulmex/power/power.h"
#include "ulmex/zorvik/zorvik.h"

namespace {

constexpr uint32_t kDefaultSlots = 32;
constexpr uint32_t kMaxSlots = 256;

constexpr uint64_t kUsedStackKey = ULX_zorvik_pack_name("ULSTKU");
constexpr uint64_t kTotalStackKey = ULX_zorvik_pack_name("ULSTKA");
constexpr uint64_t kThreadTimeKey = ULX_zorvik_pack_name("ULThExTt");
constexpr uint64_t kMaskedTimeKey = ULX_zorvik_pack_name("ULThPDTt");

uint64_t last_change = 0;  // all three in ticks
uint64_t awake_ticks = 0;
uint64_t asleep_ticks = 0;
bool section_registered = false;

/// The channels of the per-thread groups. The last few stand for contexts that are no threads.
uint32_t slot_count() {
  const uint32_t slots = ULX_platform_configuration.statistics_slots;
  return slots >= 1 && slots <= kMaxSlots ? slots : kDefaultSlots;
}

uint64_t take_elapsed_ticks() {
  const uint64_t now = ulx_timebase_get_ticks();
  return now - std::exchange(last_change, now);
}

template <auto kFunction>
uint64_t result_of(void*, uint32_t, uint64_t*) {
  return kFunction();
}

uint64_t sleep_count() { return arm_hb_sleep_count; }
uint64_t wake_count() { return arm_hb_wake_count; }
uint64_t cpu_count() { return 1; }

uint64_t power_state_time(void*, uint32_t channel, uint64_t* count) {
  ulx_statistics_count_awake();
  const bool on = channel != 0;
  *count = on ? wake_count() : sleep_count();
  return ulx_timebase_ticks_to_us(on ? awake_ticks : asleep_ticks);
}

template <ULX_thread_attribute kAttribute>
uint64_t stack_bytes(void*, uint32_t slot, uint64_t*) {
  if (slot == slot_count() - 1) {
    const auto [start, size] = ulx_irq_stack_range();
    return kAttribute == ULX_THRATTR_STACK_SIZE
               ? size
               : ulx_stack_used(reinterpret_cast<const void*>(start), size);
  }
  ULX_lock_guard locked(&_ulx_thread_list_lock);
  uintptr_t bytes = 0;
  if (ULX_thread* thread = ulx_thread_from_id(slot)) {
    ULX_thread_get_attribute(thread, kAttribute, &bytes);
  }
  return bytes;
}

template <uint64_t kKey, ULX_trace_kind kKind>
uint64_t context_time(void*, uint32_t slot, uint64_t* count) {
  constexpr uint32_t kLastContexts[] = {ULX_TRACE_ID_INTERRUPT, ULX_TRACE_ID_SUPERVISOR,
                                        ULX_TRACE_ID_PAUSE};
  uint32_t id = slot;
  if (const uint32_t from_end = slot_count() - 1 - slot; from_end < std::size(kLastContexts)) {
    id = kLastContexts[from_end];
  } else {
    ULX_lock_guard locked(&_ulx_thread_list_lock);
    ULX_thread* thread = ulx_thread_from_id(slot);
    ulx_zorvik_set_name(kKey, slot, thread != nullptr ? ulx_thread_name(thread) : nullptr);
  }
  *count = ULX_tracekit_get_count(id, kKind);
  return ULX_tracekit_get_time(id, kKind);
}

constexpr ULX_zorvik_group simple(const char* key, const char* name, uint32_t format, uint64_t unit,
                                  ULX_zorvik_routine routine) {
  return {ULX_zorvik_pack_name(key), name, "Power", format, unit, 1, ULX_ZORVIK_SIMPLE, routine};
}

/// Its channel count is left at 0, for the slot count.
constexpr ULX_zorvik_group per_thread(uint64_t key, const char* name, const char* group,
                                      uint64_t unit, uint32_t kind, ULX_zorvik_routine routine) {
  return {key, name, group, ULX_ZORVIK_FORMAT_PERFORMANCE, unit, 0, kind, routine};
}

constexpr const char* kPowerStateNames[] = {"OFF", "ON"};

constexpr ULX_zorvik_group kGroups[] = {
    simple("ULDutyCl", "Duty cycle", ULX_ZORVIK_FORMAT_POWER, ULX_ZORVIK_UNIT_NONE,
           result_of<ULX_power_get_duty_cycle>),
    simple("ULSlpCnt", "Sleep count", ULX_ZORVIK_FORMAT_POWER, ULX_ZORVIK_UNIT_COUNT,
           result_of<sleep_count>),
    simple("ULWakCnt", "Wake count", ULX_ZORVIK_FORMAT_POWER, ULX_ZORVIK_UNIT_COUNT,
           result_of<wake_count>),
    {.key = ULX_zorvik_pack_name("ULOnOfft"),
     .name = "Power state",
     .group = "Power",
     .unit = ULX_ZORVIK_UNIT_MICROSECONDS,
     .channels = std::size(kPowerStateNames),
     .kind = ULX_ZORVIK_STATE_SET,
     .routine = power_state_time,
     .names = kPowerStateNames},
    simple("ULHPFREE", "Free heap", ULX_ZORVIK_FORMAT_PERFORMANCE, ULX_ZORVIK_UNIT_BYTES,
           result_of<ULX_heap_free>),
    simple("ULHPALL", "Total heap", ULX_ZORVIK_FORMAT_PERFORMANCE, ULX_ZORVIK_UNIT_BYTES,
           result_of<ULX_heap_size>),
    per_thread(kUsedStackKey, "Used stack", "Used stack", ULX_ZORVIK_UNIT_BYTES, ULX_ZORVIK_ARRAY,
               stack_bytes<ULX_THRATTR_STACK_USED>),
    per_thread(kTotalStackKey, "Total stack", "Total stack", ULX_ZORVIK_UNIT_BYTES,
               ULX_ZORVIK_ARRAY, stack_bytes<ULX_THRATTR_STACK_SIZE>),
    simple("ULNumCPU", "CPU count", ULX_ZORVIK_FORMAT_POWER, ULX_ZORVIK_UNIT_COUNT,
           result_of<cpu_count>),
    per_thread(kThreadTimeKey, "Thread time", "Performance", ULX_ZORVIK_UNIT_MICROSECONDS,
               ULX_ZORVIK_STATE_SET, context_time<kThreadTimeKey, ULX_TRACE_KIND_RUN>),
    per_thread(kMaskedTimeKey, "IRQ disabled time", "Performance", ULX_ZORVIK_UNIT_MICROSECONDS,
               ULX_ZORVIK_STATE_SET, context_time<kMaskedTimeKey, ULX_TRACE_KIND_MASKED>),
};

void add_groups() {
  const uint32_t slots = slot_count();
  for (ULX_zorvik_group group : kGroups) {
    if (group.channels == 0) {
      group.channels = slots;
    }
    ulx_zorvik_group_add(group);
  }
  for (uint64_t key : {kUsedStackKey, kTotalStackKey, kThreadTimeKey, kMaskedTimeKey}) {
    ulx_zorvik_set_name(key, slots - 1, "IRQ");
  }
  for (uint64_t key : {kThreadTimeKey, kMaskedTimeKey}) {
    ulx_zorvik_set_name(key, slots - 2, "SVC");
  }
}

size_t write_section(void*, void* out, size_t room) {
  const ulmex::crashlog::Statistics record{sleep_count(), wake_count(),
                                           static_cast<uint8_t>(ULX_power_get_duty_cycle())};
  return ulx_crashlog_write_record(out, room, &record, sizeof record);
}

void statistics_power_callback(void*, uint32_t from, uint32_t to) {
  if (to != ULX_POWER_ON || !ulx_power_state_loses_buffers(from)) {
    return;
  }
  add_groups();
  if (!std::exchange(section_registered, true)) {
    constexpr auto kSection = ulmex::crashlog::kStatisticsSection;
    ULX_crashlog_register_handler(kSection.tag, kSection.version, write_section, nullptr);
  }
}

}  // namespace

ULX_status ulx_statistics_start() {
  last_change = ulx_timebase_get_ticks();
  return ULX_power_register_callback(statistics_power_callback, nullptr);
}

void ulx_statistics_count_awake() {
  ULX_interrupt_guard masked;
  awake_ticks += take_elapsed_ticks();
}

void ulx_statistics_count_asleep() {
  ULX_interrupt_guard masked;
  asleep_ticks += take_elapsed_ticks();
}

uint32_t ULX_power_get_duty_cycle() {
  const uint64_t total = awake_ticks + asleep_ticks;
  return total != 0 ? awake_ticks * 100 / total : 100;
}
