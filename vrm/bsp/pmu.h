// The performance-monitor block. Counter 0 counts cycles; counters 2 to 9 are programmable.
// Nothing here blocks or keeps state.
#pragma once

#include <cstdint>

namespace vrm {

uint32_t pmuEnable(uint32_t value = 0);
uint32_t pmuDisable(uint32_t value = 0);
uint32_t pmuOverflowRead();

/// The block has no divider: this returns its argument.
uint32_t pmuCycleDivider(uint32_t divider);
uint32_t pmuCounterCycleStart(uint32_t value = 0);
uint32_t pmuCounterCycleStop(uint32_t value = 0);
uint32_t pmuCounterCycleReset(uint32_t value = 0);
uint32_t pmuCounterCycleRead();

uint32_t pmuCounterProgrammableTotal();
/// ORs the event into the counter's field, which must be clear. Returns `counter`.
uint32_t pmuCounterProgrammableConfig(uint32_t counter, uint32_t event);
uint32_t pmuCounterProgrammableEventCurrent(uint32_t counter);
/// The name of the event that the counter is set to.
const char* pmuCounterProgrammableString(uint32_t counter);
void pmuCounterProgrammableStart(uint32_t counter);
void pmuCounterProgrammableStop(uint32_t counter);
uint32_t pmuCounterProgrammableRead(uint32_t counter);
/// Zeroes all ten counters.
uint32_t pmuCounterProgrammableReset(uint32_t value = 0);

}  // namespace vrm
