#include "ulmex/drivers/pmgr/dev_pmgr.h"

#include <iterator>

#include "ulmex/drivers/driver.h"
#include "ulmex/kernel/timebase.h"

using base::Field;
using namespace ulmex::pmgr;
namespace clk = ulmex::pmgr::clock;

namespace {

constexpr uint32_t kHardwareStates[] = {power_state::kOff, power_state::kClockGated,
                                        power_state::kOn};

/// One register of one block. Nothing but `status` may be used unless that is ULX_ST_OK.
struct BlockRegister {
  BlockRegister(ULX_device* pmgr, ULX_pmgr_device block, int64_t ULX_pmgr_entry::*which) {
    const ULX_pmgr_entry* entry = nullptr;
    status = ULX_pmgr_find_device(pmgr, block, &entry);
    if (status != ULX_ST_OK) {
      return;
    }
    if (entry->*which == ULX_pmgr_entry::kNone) {
      status = ULX_ST_NOT_SUPPORTED;
      return;
    }
    registers = ulx_registers(pmgr);
    location = {static_cast<uint64_t>(entry->*which)};
    sticky = which == &ULX_pmgr_entry::power_state ? power_state::kStickyFlags : 0;
  }

  uint32_t read(Field field) const { return registers.Read(location, field); }

  /// Sticky flags are written as 0, so that they are not cleared by accident.
  void write(Field field, uint32_t value) const {
    registers.Modify(location, sticky | field.Mask(), field(value));
  }

  void wait_until(Field field, uint32_t value) const {
    while (read(field) != value) {
    }
  }

  ULX_status status;
  base::RegisterBlock registers;
  base::Register32 location{};
  uint32_t sticky = 0;
};

constexpr auto kPowerState = &ULX_pmgr_entry::power_state;
constexpr auto kClock = &ULX_pmgr_entry::clock;
constexpr auto kAuxiliary = &ULX_pmgr_entry::auxiliary;

template <class Value>
ULX_status get_field(const BlockRegister& reg, Field field, Value* out) {
  if (reg.status == ULX_ST_OK) {
    *out = reg.read(field);
  }
  return reg.status;
}

ULX_status set_field(const BlockRegister& reg, Field field, uint32_t value) {
  if (reg.status == ULX_ST_OK) {
    reg.write(field, value);
  }
  return reg.status;
}

ULX_status set_and_wait(const BlockRegister& reg, Field field, uint32_t value, Field awaited,
                        uint32_t awaited_value) {
  if (set_field(reg, field, value) == ULX_ST_OK) {
    reg.wait_until(awaited, awaited_value);
  }
  return reg.status;
}

ULX_status set_clock_field(const BlockRegister& reg, Field field, uint32_t value) {
  return set_and_wait(reg, field, value, clk::kBusy, 0);
}

ULX_status get_state(const BlockRegister& reg, Field field, uint32_t* state) {
  if (reg.status != ULX_ST_OK) {
    return reg.status;
  }
  const uint32_t value = reg.read(field);
  for (*state = 0; *state < std::size(kHardwareStates); ++*state) {
    if (kHardwareStates[*state] == value) {
      return ULX_ST_OK;
    }
  }
  return ULX_ST_IO_ERROR;
}

ULX_status sticky_flag(const BlockRegister& reg, Field flag, bool* set, bool clear) {
  if (reg.status != ULX_ST_OK) {
    return reg.status;
  }
  const bool is_set = reg.read(flag) != 0;
  if (set != nullptr) {
    *set = is_set;
  }
  if (clear && is_set) {
    reg.write(flag, 1);
  }
  return ULX_ST_OK;
}

ULX_status control(ULX_device* pmgr, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return ULX_dev_map_registers(pmgr);
    default:
      return ulx_dev_control_default<ULX_pmgr_methods>(pmgr, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_pmgr_methods ULX_dev_pmgr_dispatch{{control}};

ULX_status ULX_pmgr_find_device(ULX_device* pmgr, ULX_pmgr_device block,
                                const ULX_pmgr_entry** out) {
  for (const ULX_pmgr_entry* entry = static_cast<ULX_dev_pmgr*>(pmgr)->table; entry->key != 0;
       ++entry) {
    if (entry->key == block) {
      *out = entry;
      return ULX_ST_OK;
    }
  }
  return ULX_ST_NOT_FOUND;
}

ULX_status ULX_pmgr_set_ps(ULX_device* pmgr, ULX_pmgr_device block, uint32_t state) {
  if (state > ULX_PMGR_PS_ON) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const uint32_t value = kHardwareStates[state];
  return set_and_wait({pmgr, block, kPowerState}, power_state::kRequested, value,
                      power_state::kActual, value);
}

ULX_status ULX_pmgr_set_ps2(ULX_device* pmgr, ULX_pmgr_device block, uint32_t state) {
  if (state > ULX_PMGR_PS_ON) {
    return ULX_ST_INVALID_PARAMETER;
  }
  return set_field({pmgr, block, kPowerState}, power_state::kSecondRequested,
                   kHardwareStates[state]);
}

ULX_status ULX_pmgr_reset_pulse(ULX_device* pmgr, ULX_pmgr_device block, uint32_t delay_us,
                                bool power_on) {
  const BlockRegister reg(pmgr, block, kPowerState);
  if (set_and_wait(reg, power_state::kReset, 1, power_state::kReset, 1) != ULX_ST_OK) {
    return reg.status;
  }
  if (power_on) {
    ULX_pmgr_set_ps(pmgr, block, ULX_PMGR_PS_ON);
  }
  ULX_timebase_delay_us(delay_us);
  return set_and_wait(reg, power_state::kReset, 0, power_state::kReset, 0);
}

ULX_status ULX_pmgr_set_clock_select(ULX_device* pmgr, ULX_pmgr_device block, uint32_t source) {
  if (source > clk::kSelect.Max()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  return set_clock_field({pmgr, block, kClock}, clk::kSelect, source);
}

ULX_status ULX_pmgr_get_ps(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* state) {
  return get_state({pmgr, block, kPowerState}, power_state::kActual, state);
}

ULX_status ULX_pmgr_get_ps2(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* state) {
  return get_state({pmgr, block, kPowerState}, power_state::kSecondRequested, state);
}

ULX_status ULX_pmgr_set_request(ULX_device* pmgr, ULX_pmgr_device block, bool on) {
  return set_and_wait({pmgr, block, kPowerState}, power_state::kRequest, on,
                      power_state::kRequestBusy, 0);
}

ULX_status ULX_pmgr_get_request(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kPowerState}, power_state::kRequest, on);
}

ULX_status ULX_pmgr_status8(ULX_device* pmgr, ULX_pmgr_device block, bool* set, bool clear) {
  return sticky_flag({pmgr, block, kPowerState}, power_state::kStatus8, set, clear);
}

ULX_status ULX_pmgr_status9(ULX_device* pmgr, ULX_pmgr_device block, bool* set, bool clear) {
  return sticky_flag({pmgr, block, kPowerState}, power_state::kStatus9, set, clear);
}

ULX_status ULX_pmgr_reset(ULX_device* pmgr, ULX_pmgr_device block, bool asserted) {
  return set_field({pmgr, block, kPowerState}, power_state::kReset, asserted);
}

ULX_status ULX_pmgr_set_clock_enable(ULX_device* pmgr, ULX_pmgr_device block, uint32_t on) {
  return set_clock_field({pmgr, block, kClock}, clk::kEnable, on);
}

ULX_status ULX_pmgr_get_clock_enable(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kClock}, clk::kEnable, on);
}

ULX_status ULX_pmgr_get_clock_select(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* source) {
  return get_field({pmgr, block, kClock}, clk::kSelect, source);
}

ULX_status ULX_pmgr_set_clock_divider(ULX_device* pmgr, ULX_pmgr_device block, uint32_t divider) {
  return set_clock_field({pmgr, block, kClock}, clk::kDivider, divider);
}

ULX_status ULX_pmgr_get_clock_divider(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* divider) {
  return get_field({pmgr, block, kClock}, clk::kDivider, divider);
}

ULX_status ULX_pmgr_set_flag13(ULX_device* pmgr, ULX_pmgr_device block, uint32_t one_to_set) {
  return set_field({pmgr, block, kPowerState}, power_state::kFlag13, one_to_set == 1);
}

ULX_status ULX_pmgr_get_flag13(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* on) {
  return get_field({pmgr, block, kPowerState}, power_state::kFlag13, on);
}

ULX_status ULX_pmgr_set_flag28(ULX_device* pmgr, ULX_pmgr_device block, bool on) {
  return set_field({pmgr, block, kPowerState}, power_state::kFlag28, on);
}

ULX_status ULX_pmgr_get_flag28(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kPowerState}, power_state::kFlag28, on);
}

ULX_status ULX_pmgr_set_flag29(ULX_device* pmgr, ULX_pmgr_device block, bool on) {
  return set_field({pmgr, block, kPowerState}, power_state::kFlag29, on);
}

ULX_status ULX_pmgr_get_flag29(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kPowerState}, power_state::kFlag29, on);
}

ULX_status ULX_pmgr_set_clock_flag12(ULX_device* pmgr, ULX_pmgr_device block, uint32_t on) {
  return set_clock_field({pmgr, block, kClock}, clk::kFlag12, on);
}

ULX_status ULX_pmgr_get_clock_flag12(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kClock}, clk::kFlag12, on);
}

ULX_status ULX_pmgr_set_clock_flag29(ULX_device* pmgr, ULX_pmgr_device block, uint32_t on) {
  return set_clock_field({pmgr, block, kClock}, clk::kFlag29, on);
}

ULX_status ULX_pmgr_get_clock_flag29(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kClock}, clk::kFlag29, on);
}

ULX_status ULX_pmgr_set_aux_flag31(ULX_device* pmgr, ULX_pmgr_device block, bool on) {
  return set_field({pmgr, block, kAuxiliary}, auxiliary::kFlag31, on);
}

ULX_status ULX_pmgr_get_aux_flag31(ULX_device* pmgr, ULX_pmgr_device block, bool* on) {
  return get_field({pmgr, block, kAuxiliary}, auxiliary::kFlag31, on);
}

ULX_status ULX_pmgr_set_aux_field(ULX_device* pmgr, ULX_pmgr_device block, uint32_t value) {
  return set_field({pmgr, block, kAuxiliary}, auxiliary::kField, value);
}

ULX_status ULX_pmgr_get_aux_field(ULX_device* pmgr, ULX_pmgr_device block, uint32_t* value) {
  return get_field({pmgr, block, kAuxiliary}, auxiliary::kField, value);
}
