// The power manager: power state, reset and clock of the blocks that this processor owns.
//
// Every method looks its block up first: ULX_ST_NOT_FOUND if the table lacks it, and
// ULX_ST_NOT_SUPPORTED if the block lacks the register. Any context. There is no lock, as each
// block has one owner, and the waits for the hardware have no limit.
#pragma once

#include "ulmex/drivers/method_table.h"
#include "ulmex/drivers/pmgr/pmgr_registers.h"

enum : uint32_t {
  ULX_PMGR_PS_OFF = 0,
  ULX_PMGR_PS_CLOCK_GATED = 1,
  ULX_PMGR_PS_ON = 2,
  ULX_PMGR_PS_UNKNOWN = 3,  // read back with ULX_ST_IO_ERROR
};

ULX_status ULX_pmgr_find_device(ULX_device* pmgr, ULX_pmgr_device block,
                                const ULX_pmgr_entry** out);

/// Waits until the block is in the state.
ULX_status ULX_pmgr_set_ps(ULX_device* pmgr, ULX_pmgr_device block, uint32_t state);
ULX_status ULX_pmgr_get_ps(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* state);
ULX_status ULX_pmgr_set_ps2(ULX_device* pmgr, ULX_pmgr_device block, uint32_t state);
ULX_status ULX_pmgr_get_ps2(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* state);

/// Waits for the acknowledgement.
ULX_status ULX_pmgr_set_request(ULX_device* pmgr, ULX_pmgr_device block, bool on);
ULX_status ULX_pmgr_get_request(ULX_device* pmgr, ULX_pmgr_device block, bool* on);

/// The sticky flags. `set` may be null.
ULX_status ULX_pmgr_status8(ULX_device* pmgr, ULX_pmgr_device block, bool* set, bool clear);
ULX_status ULX_pmgr_status9(ULX_device* pmgr, ULX_pmgr_device block, bool* set, bool clear);

ULX_status ULX_pmgr_reset(ULX_device* pmgr, ULX_pmgr_device block, bool asserted);
ULX_status ULX_pmgr_reset_pulse(ULX_device* pmgr, ULX_pmgr_device block, uint32_t delay_us,
                                bool power_on);

// The clock's setters wait until the change is complete.
ULX_status ULX_pmgr_set_clock_enable(ULX_device* pmgr, ULX_pmgr_device block, uint32_t on);
ULX_status ULX_pmgr_get_clock_enable(ULX_device* pmgr, ULX_pmgr_device block, bool* on);
ULX_status ULX_pmgr_set_clock_select(ULX_device* pmgr, ULX_pmgr_device block, uint32_t source);
ULX_status ULX_pmgr_get_clock_select(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* source);
ULX_status ULX_pmgr_set_clock_divider(ULX_device* pmgr, ULX_pmgr_device block, uint32_t divider);
ULX_status ULX_pmgr_get_clock_divider(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* divider);

// Bits whose meaning depends on the block.
ULX_status ULX_pmgr_set_flag13(ULX_device* pmgr, ULX_pmgr_device block, uint32_t one_to_set);
ULX_status ULX_pmgr_get_flag13(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* on);
ULX_status ULX_pmgr_set_flag28(ULX_device* pmgr, ULX_pmgr_device block, bool on);
ULX_status ULX_pmgr_get_flag28(ULX_device* pmgr, ULX_pmgr_device block, bool* on);
ULX_status ULX_pmgr_set_flag29(ULX_device* pmgr, ULX_pmgr_device block, bool on);
ULX_status ULX_pmgr_get_flag29(ULX_device* pmgr, ULX_pmgr_device block, bool* on);
ULX_status ULX_pmgr_set_clock_flag12(ULX_device* pmgr, ULX_pmgr_device block, uint32_t on);
ULX_status ULX_pmgr_get_clock_flag12(ULX_device* pmgr, ULX_pmgr_device block, bool* on);
ULX_status ULX_pmgr_set_clock_flag29(ULX_device* pmgr, ULX_pmgr_device block, uint32_t on);
ULX_status ULX_pmgr_get_clock_flag29(ULX_device* pmgr, ULX_pmgr_device block, bool* on);
ULX_status ULX_pmgr_set_aux_flag31(ULX_device* pmgr, ULX_pmgr_device block, bool on);
ULX_status ULX_pmgr_get_aux_flag31(ULX_device* pmgr, ULX_pmgr_device block, bool* on);
ULX_status ULX_pmgr_set_aux_field(ULX_device* pmgr, ULX_pmgr_device block, uint32_t value);
ULX_status ULX_pmgr_get_aux_field(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* value);

using ULX_pmgr_methods = ULX_driver_methods<
    ULX_pmgr_set_ps, ULX_pmgr_get_ps, ULX_pmgr_set_ps2, ULX_pmgr_get_ps2, ULX_pmgr_set_flag28,
    ULX_pmgr_get_flag28, ULX_pmgr_set_request, ULX_pmgr_get_request, ULX_pmgr_set_flag13,
    ULX_pmgr_get_flag13, ULX_pmgr_status8, ULX_pmgr_status9, ULX_pmgr_reset, ULX_pmgr_reset_pulse,
    ULX_pmgr_set_clock_enable, ULX_pmgr_get_clock_enable, ULX_pmgr_set_clock_flag12,
    ULX_pmgr_get_clock_flag12, ULX_pmgr_set_clock_select, ULX_pmgr_get_clock_select,
    ULX_pmgr_set_clock_divider, ULX_pmgr_get_clock_divider, ULX_pmgr_set_aux_flag31,
    ULX_pmgr_get_aux_flag31, ULX_pmgr_set_aux_field, ULX_pmgr_get_aux_field, ULX_pmgr_set_flag29,
    ULX_pmgr_get_flag29, ULX_pmgr_set_clock_flag29, ULX_pmgr_get_clock_flag29>;
extern const ULX_pmgr_methods ULX_dev_pmgr_dispatch;

struct ULX_dev_pmgr : ULX_device {
  constexpr ULX_dev_pmgr(uint64_t base, size_t size, const ULX_pmgr_entry* table)
      : ULX_device{&ULX_dev_pmgr_dispatch.common, base, size}, table(table) {}

  const ULX_pmgr_entry* table;
};

/// A block of some power manager, for a driver that may or may not be given one.
struct ULX_pmgr_domain {
  ULX_device* pmgr = nullptr;
  ULX_pmgr_device block = 0;

  constexpr bool exists() const { return pmgr != nullptr && block != 0; }
  ULX_status set_power(bool on) const {
    return exists() ? ULX_pmgr_set_ps(pmgr, block, on ? ULX_PMGR_PS_ON : ULX_PMGR_PS_OFF)
                    : ULX_ST_OK;
  }
};
