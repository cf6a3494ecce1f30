/*
 * Drives the performance counters through a register block at the address that the board supplies.
 * The functions keep nothing between calls; all state is in the registers. The usual course is to
 * reset the counts, choose an event for each programmable counter, start the counters, and read
 * them after stopping. Several functions simply hand their argument back and do not use it
 * otherwise.
 */
#include "vrm/bsp/pmu.h"

#include <array>

#include "arch/cpu.h"
#include "vrm/abi/counter_registers.h"
#include "vrm/bsp/board.h"

namespace vrm {

namespace {

using namespace counter_block;

// The architecture's common events, by number.
constexpr const char* kEventNames[] = {
    "SW Increment",
    "Level 1 instruction cache refill",
    "Level 1 instruction TLB refill",
    "Level 1 data cache refill",
    "Level 1 data cache access",
    "Level 1 data TLB refill",
    "Load",
    "Store",
    "Instruction architecturally execute",
    "Exception taken",
    "Exception return",
    "Write to CONTEXTIDR",
    "Software change of the PC",
    "Immediate branch",
    "Procedure return",
    "Unaligned load or store",
    "Mispredicted or not predicted branch speculatively executed",
    "Cycle",
    "Predictable branch speculatively executed",
    "Data memory access",
    "Level 1 instruction cache access",
    "Level 1 data cache write-back",
    "Level 2 data cache access",
    "Level 2 data cache refill",
    "Level 2 data cache write-back",
    "Bus access",
    "Local memory error",
    "Operation speculatively executed",
    "Instruction architecturally executed, condition code check pass, write to TTBR",
    "Bus cycle",
    "Odd-number counter: increment count by one for each overflow of the preceding even-number "
    "counter. Even-number counter: no increment",
    "Level 1 data cache allocation without refill",
    "Level 2 data cache allocation without refill",
    "Instruction architecturally executed, branch",
    "Instruction architecturally executed, mispredicted branch",
    "No operation issued due to the frontend",
    "No operation issued due to the backend",
    "Level 1 data or unified TLB access",
    "Level 1 instruction TLB access",
    "Attributable Level 2 instruction cache access",
    "Attributable Level 2 instruction cache refill",
    "Attributable Level 3 data or unified cache allocation without refill",
    "Attributable Level 3 data or unified cache refill",
    "Attributable Level 3 data or unified cache access",
    "Attributable Level 3 data or unified cache write-back",
    "Attributable Level 2 data or unified TLB refill",
    "Attributable Level 2 instruction TLB refill",
    "Attributable Level 2 data or unified TLB access",
    "Attributable Level 2 instruction TLB access",
};

base::RegisterBlock Block() { return base::RegisterBlock(BSP_counter_block()); }

// Guards the event fields, which are used for counters 2 to 9 only. Start and stop use the wider
// test against kCounterCount, so that they serve the cycle counter too.
bool IsProgrammable(uint32_t counter) {
  return counter >= kFirstProgrammable && counter < kCounterCount;
}

}  // namespace

uint32_t pmuEnable(uint32_t value) {
  Block().SetBits(kGlobalEnable, kEnableAll);
  return value;
}

uint32_t pmuDisable(uint32_t value) {
  Block().ClearBits(kGlobalEnable, kEnableAll);
  return value;
}

uint32_t pmuOverflowRead() { return Block().Read(kOverflow); }

uint32_t pmuCycleDivider(uint32_t divider) { return divider; }

uint32_t pmuCounterCycleStart(uint32_t value) {
  // The cycle counter can take this path because the function checks only the upper bound, not
  // IsProgrammable.
  pmuCounterProgrammableStart(kCycleCounter);
  return value;
}

uint32_t pmuCounterCycleStop(uint32_t value) {
  pmuCounterProgrammableStop(kCycleCounter);
  return value;
}

uint32_t pmuCounterCycleReset(uint32_t value) {
  // Zeroes the count alone; the control bits stay, so a running counter goes on from 0.
  Block().Write(Value(kCycleCounter), 0);
  return value;
}

uint32_t pmuCounterCycleRead() { return Block().Read(Value(kCycleCounter)); }

uint32_t pmuCounterProgrammableTotal() { return kCounterCount - kFirstProgrammable; }

uint32_t pmuCounterProgrammableConfig(uint32_t counter, uint32_t event) {
  if (IsProgrammable(counter)) {
    // Bits are only added. Setting event 4 over event 3 would leave 7, a different event, and the
    // reset functions do not help, because they zero the counts and not the event fields. A
    // counter outside the range is left alone, with the same return value.
    Block().SetBits(EventRegister(counter), EventField(counter)(event));
  }
  return counter;
}

// The answer 0 is also a valid event number, so it does not tell a refused counter from one set to
// event 0.
uint32_t pmuCounterProgrammableEventCurrent(uint32_t counter) {
  return IsProgrammable(counter) ? Block().Read(EventRegister(counter), EventField(counter)) : 0;
}

const char* pmuCounterProgrammableString(uint32_t counter) {
  const uint32_t event = pmuCounterProgrammableEventCurrent(counter);
  // The event number is the index into the table, so the order of the names must not change. Event
  // 17 gives "Cycle"; the table ends at 48, and from 49 on the answer is "NOT AVAILABLE".
  return event < std::size(kEventNames) ? kEventNames[event] : "NOT AVAILABLE";
}

void pmuCounterProgrammableStart(uint32_t counter) {
  if (counter < kCounterCount) {
    // A counter has two bits in the control register, and stopping clears the same two. The
    // barrier follows both writes, so that it covers the pair.
    Block().SetBits(kControl, EnableBit(counter));
    Block().SetBits(kControl, SecondControlBit(counter));
    arch::InstructionBarrier();
  }
}

void pmuCounterProgrammableStop(uint32_t counter) {
  if (counter < kCounterCount) {
    Block().ClearBits(kControl, EnableBit(counter));
    Block().ClearBits(kControl, SecondControlBit(counter));
  }
}

// There is no range check here, unlike in start and stop: the caller must pass a counter below
// kCounterCount.
uint32_t pmuCounterProgrammableRead(uint32_t counter) { return Block().Read(Value(counter)); }

uint32_t pmuCounterProgrammableReset(uint32_t value) {
  // Begins at 0 and not at kFirstProgrammable, so the cycle count is lost as well. Counters that
  // are running keep running.
  for (unsigned counter = 0; counter < kCounterCount; ++counter) {
    Block().Write(Value(counter), 0);
  }
  return value;
}

}  // namespace vrm
