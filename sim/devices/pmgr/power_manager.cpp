/*
 * Turns a write to a block's power-state register into an immediate change of state. The
 * constructor hooks the register of each table entry that has one, up to the entry with key 0, and
 * `SetState` goes through the same `WritePowerState`, so both paths update the actual state and
 * the `running_` signal alike.
 */
#include "sim/devices/pmgr/power_manager.h"

#include "sim/core/error.h"

namespace sim {

using namespace ulmex::pmgr::power_state;

PowerManager::PowerManager(const ULX_pmgr_entry* table) : table_(table) {
  for (const ULX_pmgr_entry* entry = table; entry->key != 0; ++entry) {
    if (entry->power_state != ULX_pmgr_entry::kNone) {
      const base::Register32 reg = PowerState(entry->key);
      OnWrite(reg, [this, reg](uint64_t value) { WritePowerState(reg, value); });
    }
  }
}

base::Register32 PowerManager::PowerState(ULX_pmgr_device block) const {
  for (const ULX_pmgr_entry* entry = table_; entry->key != 0; ++entry) {
    if (entry->key == block) {
      return {static_cast<uint64_t>(entry->power_state)};
    }
  }
  Fail("the power manager has no block {:#x}", block);
}

void PowerManager::SetState(ULX_pmgr_device block, uint32_t state) {
  const base::Register32 reg = PowerState(block);
  // Writing a one clears a sticky flag, so the flags read back are masked out here; otherwise the
  // request would wipe them.
  WritePowerState(reg, kRequested.Set(Get(reg) & ~kStickyFlags, state));
}

void PowerManager::WritePowerState(base::Register32 reg, uint32_t value) {
  const uint32_t actual = stuck ? Get(reg, kActual) : kRequested.Get(value);
  // A sticky flag survives unless the write has a one in its place.
  const uint32_t sticky = Get(reg) & kStickyFlags & ~value;
  Set(reg, kActual.Set(value & ~(kStickyFlags | kRequestBusy.Mask()), actual) | sticky);
  running_[reg.offset].Set(actual == kOn && kReset.Get(value) == 0);
}

}  // namespace sim
