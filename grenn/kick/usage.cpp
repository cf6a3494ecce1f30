/*
 * Turns GPU counters into two kinds of record: the pipes' start and end times, and the usage of
 * each kick slot. Usage flows from a hardware counter through sample_locked into the slot's
 * account, which adds it both to a running total and to a word chosen by the command in the slot.
 * A charge sets that word, samples feed it, and the release takes a last sample, bills the command
 * and detaches the word. The accounts are static and shared, so samples and totals run under the
 * counter lock.
 */
#include "grenn/kick/usage.h"

#include <cstring>

#include "grenn/abi/commands.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/lock.h"

namespace grenn {

uint64_t grenn_budget_requests[2];

namespace {

constexpr unsigned kUnits = 3;
constexpr unsigned kSlots = 4;
constexpr uint32_t kPipeTraceCodes[3] = {43, 42, 44};
// The offset of the last 8-byte word in a 64 MiB area, so a store at the highest accepted address
// still ends inside it.
constexpr uint64_t kTimestampAreaBytes = 0x3fffff8;
constexpr uint64_t kSlotShift = 48;
// Times are in 24 MHz ticks: 24000 of them make 1,000,000 ns by the 125/3 ratio of
// host_nanoseconds.
constexpr uint64_t kTicksPerMillisecond = 24000;

/// Usage charged to the command that occupies a slot.
struct SlotAccount {
  // Null while no command is charged; usage then goes into total alone.
  uint64_t* target;
  // What *target held at the last release that had a target; the next release bills the growth
  // since then.
  uint64_t last_target;
  uint64_t total;
  uint64_t last_hardware;
  uint64_t start_time;
};
SlotAccount accounts[kUnits][kSlots];

/// Each context reads the counters through its own register pair.
uint64_t context_offset() {
  switch (grenn_current_context()) {
    case Context::kInterrupt:
      return 0xd0;
    case Context::kSampler:
      return 0xc0;
    case Context::kPower:
      return 0xa0;
    case Context::kRecovery:
      return 0xb0;
    case Context::kException:
      return 0xf0;
    default:
      return 0xe0;
  }
}

uint64_t pipe_time(base::Register64 reg) {
  return (grenn_gpu().Read(reg) & gpu::kTimestampMask) + grenn_state.time_offset;
}

// Multiplies first to keep the fraction: 24 ticks give 1000 ns, and 1 tick gives 41.
uint64_t host_nanoseconds(uint64_t ticks) { return ticks * 125 / 3; }

bool in_timestamp_area(uint64_t address) {
  const uint64_t base = grenn_state.host.hardware->timestamp_area;
  return address >= base && address <= base + kTimestampAreaBytes;
}

template <typename Word>
Word load(uint64_t address) {
  Word value;
  memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}
template <typename Word>
void store(uint64_t address, Word value) {
  memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

void sample_locked(unsigned unit, unsigned slot, uint64_t offset) {
  const base::RegisterBlock gpu = grenn_gpu();
  // The select comes before the read because it picks the counter that the value register shows.
  // The slot number goes in from bit 48, so slot 2 adds 0x2000000000000.
  gpu.Write(base::Register64{gpu::kUsageSelect.offset + offset},
            (gpu::kUsageUnitBase[unit] & ~uint64_t{7}) | uint64_t{slot} << kSlotShift);
  const uint64_t value = gpu.Read(base::Register64{gpu::kUsageValue.offset + offset});
  // A zero reading is skipped whole, so last_hardware keeps its earlier value for the next
  // comparison.
  if (value == 0) {
    return;
  }
  // With 1000 held, a reading of 1500 adds 500, and a reading of 200 adds 200.
  SlotAccount& account = accounts[unit][slot];
  // A counter that went backwards was restarted: all of it is new.
  const uint64_t delta = account.last_hardware > value ? value : value - account.last_hardware;
  if (account.target != nullptr) {
    *account.target += delta;
  }
  account.last_hardware = value;
  account.total += delta;
}

}  // namespace

void ColthHALCommandBufferTimestampEnd(uint32_t tag, uint32_t pipe, uint32_t value, uint64_t range,
                                       uint64_t host) {
  if (pipe > 2) {
    return;
  }
  const uint64_t start = pipe_time(gpu::PipeStart(pipe));
  const uint64_t end = pipe_time(gpu::PipeEnd(pipe));
  grenn_trace(kPipeTraceCodes[pipe], tag, value, start, end);
  if (range != 0) {
    // The record holds addresses, and either may be 0. These times stay in ticks, while the host
    // record below gets nanoseconds.
    const uint64_t earliest = load<uint64_t>(range);
    const uint64_t latest = load<uint64_t>(range + 8);
    if (earliest != 0) {
      const uint64_t held = load<uint64_t>(earliest);
      // A held 0 means not yet set; without that case no start could replace it. Starts of 500,
      // 300 and 700 in turn leave 300. The latest end needs no such case, as a nonzero end is
      // already above 0.
      if (held == 0 || held > start) {
        store(earliest, start);
      }
    }
    if (latest != 0 && load<uint64_t>(latest) < end) {
      store(latest, end);
    }
  }
  if (host != 0) {
    const uint64_t start_to = load<uint64_t>(host);
    const uint64_t end_to = load<uint64_t>(host + 8);
    if (start_to != 0) {
      if (in_timestamp_area(start_to)) {
        store(start_to, host_nanoseconds(start));
      }
      // The start address is dropped even when it lay outside the area, so a later call with the
      // same record keeps the first start but overwrites the end.
      store<uint64_t>(host, 0);
    }
    if (end_to != 0 && in_timestamp_area(end_to)) {
      store(end_to, host_nanoseconds(end));
    }
  }
}

void grenn_slot_sample(unsigned unit, uint32_t slot_mask) {
  const uint64_t offset = context_offset();
  ULX_lock_guard counters(&grenn_state.counter_lock);
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    if (((slot_mask >> slot) & 1) != 0) {
      sample_locked(unit, slot, offset);
    }
  }
}

uint64_t grenn_slot_take_totals(unsigned unit, uint32_t slot_mask) {
  ULX_lock_guard counters(&grenn_state.counter_lock);
  uint64_t sum = 0;
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    if (((slot_mask >> slot) & 1) != 0) {
      // Takes only what earlier samples counted; the hardware is not read here.
      sum += accounts[unit][slot].total;
      accounts[unit][slot].total = 0;
    }
  }
  return sum;
}

void grenn_slot_sample_take(unsigned unit, uint32_t slot_mask, uint64_t (&totals)[4]) {
  const uint64_t offset = context_offset();
  ULX_lock_guard counters(&grenn_state.counter_lock);
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    totals[slot] = 0;
    if (((slot_mask >> slot) & 1) != 0) {
      sample_locked(unit, slot, offset);
      totals[slot] = accounts[unit][slot].total;
      accounts[unit][slot].total = 0;
    }
  }
}

void grenn_slot_charge_from(unsigned unit, unsigned slot, uint64_t target, uint64_t now) {
  SlotAccount& account = accounts[unit][slot];
  // last_hardware is kept, so usage since the slot's last sample is added to this target as well.
  account.target = reinterpret_cast<uint64_t*>(target);
  account.start_time = now;
}

void grenn_slot_release(unsigned unit, unsigned slot, uint64_t command) {
  ULX_lock_guard counters(&grenn_state.counter_lock);
  // Samples while the target is still set, so the command's last stretch of usage is in *target
  // before it is read below.
  sample_locked(unit, slot, context_offset());
  SlotAccount& account = accounts[unit][slot];
  auto* record = reinterpret_cast<uint8_t*>(command);
  uint64_t delta = 0;
  if (account.target != nullptr) {
    const uint64_t now = grenn_host_time();
    uint32_t elapsed;
    memcpy(&elapsed, record + offsetof(abi::VertexCommand, elapsed_ms), sizeof elapsed);
    // Whole milliseconds, with 12 ticks of slack: 47,988 ticks count as 2 ms and 47,987 as 1.
    elapsed += static_cast<uint32_t>((now - account.start_time + 12) / kTicksPerMillisecond);
    memcpy(record + offsetof(abi::VertexCommand, elapsed_ms), &elapsed, sizeof elapsed);
    account.start_time = now;
    const uint64_t value = *account.target;
    delta = account.last_target > value ? value : value - account.last_target;
    account.last_target = value;
  }
  uint64_t usage_address;
  memcpy(&usage_address, record + offsetof(abi::VertexCommand, usage_record), sizeof usage_address);
  if (usage_address != 0) {
    auto* usage = reinterpret_cast<abi::UsageRecord*>(usage_address);
    usage->charged += static_cast<uint32_t>(delta);
    uint32_t enforce;
    memcpy(&enforce, record + offsetof(abi::VertexCommand, enforce_budget), sizeof enforce);
    // Usage equal to the budget still passes. The masks are ORed in, so requests from several
    // commands add up, and charged is not reset here, so later releases ask again while it stays
    // above the budget.
    if (usage->budget < usage->charged && enforce != 0) {
      __atomic_fetch_or(&grenn_budget_requests[0], usage->requests[0], __ATOMIC_RELAXED);
      __atomic_fetch_or(&grenn_budget_requests[1], usage->requests[1], __ATOMIC_RELAXED);
    }
  }
  account.target = nullptr;
}

}  // namespace grenn
