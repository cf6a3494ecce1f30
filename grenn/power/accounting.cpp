// The running accounting between the controller's periods: the GPU's and Murno's counters charged
// to the state they grew at, the time spent at each state, Murno's energy counters and the GPU's
// busy and idle stretches. A sample charges growth only while counter accounting is on, and only
// to a state that the per-state tables hold, state 0 (off) not included.

#include "grenn/core/state.h"
#include "grenn/power/power_internal.h"
#include "ulmex/kernel/interrupt.h"

namespace grenn {

// The two halves are separate reads, so the high one is read again after the low one and the pair
// is kept only if it hasn't moved. If the counter passes from 0x1ffffffff to 0x200000003 in
// between, the highs read 1 and 2, and a second pass returns 0x200000003.
uint64_t read_counter(base::Register64 reg) {
  const base::RegisterBlock gpu = grenn_gpu();
  const base::Register32 low{reg.offset};
  const base::Register32 high{reg.offset + 4};
  uint32_t first = gpu.Read(high);
  while (true) {
    const uint32_t value = gpu.Read(low);
    const uint32_t second = gpu.Read(high);
    if (second == first) {
      return base::Join32(second, value);
    }
    first = second;
  }
}

// Makes the same carry check for each counter, but reads the two one after the other, not at one
// instant.
void read_energy(uint64_t (&into)[2]) {
  murno_block().ClearBits(murno::kCounterLatch, 0xff);
  for (unsigned counter = 0; counter < 2; ++counter) {
    const base::Register32 low = murno::kEnergy[counter];
    const base::Register32 high = low.At(1, 4);
    uint32_t first = murno_block().Read(high);
    while (true) {
      const uint32_t value = murno_block().Read(low);
      const uint32_t second = murno_block().Read(high);
      if (second == first) {
        into[counter] = base::Join32(second, value);
        break;
      }
      first = second;
    }
  }
}

void take_snapshot(bool charge) {
  Accounting& accounting = power.accounting;
  const uint64_t cycles[2] = {read_counter(gpu::kCycles2), read_counter(gpu::kCycles)};
  const uint32_t murno_count = murno_block().Read(murno::kStateCounter);
  const uint32_t state = block().current;
  if (charge && state != 0 && state < abi::kMaxStates) {
    StateGrowth& growth = accounting.growth[state];
    growth.reference += cycles[0] - accounting.cycles[0];
    growth.cycles += cycles[1] - accounting.cycles[1];
    growth.murno += murno_count - accounting.murno;
  }
  // The references move on even when nothing was charged, so that growth isn't charged to a later
  // state.
  accounting.cycles[0] = cycles[0];
  accounting.cycles[1] = cycles[1];
  accounting.murno = murno_count;
}

// Returns the growth of both counters together: from 100 and 200 to 130 and 250 is 80. It doesn't
// mask interrupts itself; grenn_energy_period() does so around the call.
uint64_t grenn_energy_read_period() {
  uint64_t now[2];
  read_energy(now);
  const uint64_t value = (now[0] - power.energy.period[0]) + (now[1] - power.energy.period[1]);
  power.energy.period[0] = now[0];
  power.energy.period[1] = now[1];
  return value;
}

void grenn_energy_read_event() { read_energy(power.energy.event); }

// Discards the growth so far, so that the next period's reading counts from here.
void grenn_energy_rereference() {
  ULX_interrupt_guard masked;
  read_energy(power.energy.period);
}

const uint64_t* grenn_energy_event_pair() { return power.energy.event; }

// Charges the time since the last call to the current state, so it must run before that state
// changes. A state beyond the table goes to entry 0, which grenn_energy_period() leaves out of its
// sum.
void grenn_residency_add() {
  abi::PowerStateBlock& p = block();
  const auto now = static_cast<uint32_t>(grenn_host_time());
  const uint32_t state = p.current < abi::kMaxStates ? p.current : 0;
  p.residency[state] += (now - p.residency_time) * p.residency_weight;
  p.residency_time = now;
}

void grenn_accounting_sample() {
  ULX_interrupt_guard masked;
  take_snapshot(power.accounting.counters);
}

bool grenn_time_accounting() { return power.accounting.time; }
void grenn_time_accounting_stop() { power.accounting.time = false; }
// The view is live and writable: grenn_pm_close_period() clears the growth through it.
std::span<StateGrowth, abi::kMaxStates> grenn_state_growth() { return power.accounting.growth; }

void grenn_gpu_busy_update(bool active, uint32_t priority) {
  abi::PowerStateBlock& p = block();
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  // Active work at a priority other than 3 makes the GPU busy whatever is in flight.
  bool busy = active && priority != 3;
  if (!busy) {
    const uint32_t total = runtime.in_flight[0] + runtime.in_flight[1] + runtime.in_flight[2];
    if (total != 0) {
      uint64_t lanes = 0;
      for (const unsigned word : {0u, 3u, 6u, 7u, 8u}) {
        lanes |= runtime.per_priority[word];
      }
      // Only priority 3 can still be active here, so the shift is 48 and marks the top lane.
      if (active) {
        lanes |= uint64_t{0xffff} << (16 * priority);
      }
      // Each priority has 16 bits, with 3 at the top: 0x0001000000000000 is lowest only,
      // 0x0001000000000001 is not. If the lanes are all 0 while work is in flight, the GPU counts
      // as busy.
      const bool only_lowest = (lanes >> 48) != 0 && (lanes & 0xffff'ffff'ffff) == 0;
      busy = !only_lowest || runtime.special_in_flight[0] + runtime.special_in_flight[1] +
                                     runtime.special_in_flight[2] !=
                                 0;
    }
  }
  const uint64_t now = grenn_host_time();
  // Only a change between busy and idle is recorded; a repeated call keeps the stretch's start. A
  // busy stretch from 1000 to 1600 adds 600 ticks when it ends.
  if (busy && p.idle != 0) {
    p.busy_start = now;
    if (p.first_busy_arm != 0 && p.first_busy == 0) {
      p.first_busy = now;
      p.first_busy_arm = 0;
    }
  } else if (!busy && p.idle == 0) {
    p.idle_start = now;
    p.busy_ticks += static_cast<uint32_t>(now - p.busy_start);
  }
  p.idle = busy ? 0 : 1;
}

}  // namespace grenn
