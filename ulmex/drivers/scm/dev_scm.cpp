// The sequencer as a device: start, power and reset.

#include <cstring>
#include <iterator>

#include "ulmex/drivers/scm/scm_internal.h"
#include "ulmex/drivers/smb/dev_smb.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/vm.h"

namespace ulmex::scm {
namespace {

constexpr uint64_t kDefaultStopTimeoutUs = 10'000;

/// Holds the power mutex. The power thread, which comes with interrupts masked, goes without.
class PowerGuard {
 public:
  explicit PowerGuard(ULX_dev_scm& scm, bool wanted = true)
      : mutex_(wanted ? &scm.power_mutex : nullptr) {
    if (mutex_ != nullptr) {
      ULX_thread_mutex_lock(mutex_);
    }
  }
  // A copy would unlock the same mutex a second time.
  PowerGuard(const PowerGuard&) = delete;
  ~PowerGuard() {
    if (mutex_ != nullptr) {
      ULX_thread_mutex_unlock(mutex_);
    }
  }

 private:
  ULX_thread_mutex* mutex_;
};

void set_control_bits(ULX_dev_scm& scm, uint32_t bits, bool on) {
  ulx_registers(&scm).Modify(kControl, bits, on ? bits : 0);
}

// Comparing the masked bit with 0 makes it a bool, so the test works for a bit at any position.
void wait_for_control_bit(ULX_dev_scm& scm, uint32_t bit, bool on) {
  while (((ulx_registers(&scm).Read(kControl) & bit) != 0) != on) {
  }
}

// The supply and the companion come first, because the register writes and the reset after them
// rely on both. The sequencer is enabled last, when setup, reset and the recovery callback are in
// place. Callers hold the power guard, except where the power thread goes without.
void power_up(ULX_dev_scm& scm) {
  const ULX_scm_config& config = scm.config;
  config.power.set_power(true);
  ULX_dev_control(config.companion, ULX_DEV_WAKE);
  ulx_registers(&scm).Write(kSetup, config.setup_word);
  if (config.board_option) {
    set_control_bits(scm, control::kBoardOption, true);
  }
  soft_reset(scm, true);
  if (config.bus == ULX_scm_bus::i2c) {
    ULX_dev_control(config.companion, ULX_SMB_SET_ERROR_CALLBACK, &ULX_scm_i2c_recovery, &scm);
  }
  set_control_bits(scm, control::kEnable, true);
}

// Works back from the sequencer to the supply. The idle bit has to read set before the companion
// is idled, since the sequencer does its transfers through it.
void power_down(ULX_dev_scm& scm) {
  set_control_bits(scm, control::kEnable, false);
  wait_for_control_bit(scm, control::kIdle, true);
  ULX_dev_control(scm.config.companion, ULX_DEV_IDLE);
  scm.config.power.set_power(false);
}

// With gate_on_demand this only clears the idle flag; the hardware stays off until
// count_channel_as_powered needs it.
ULX_status wake(ULX_dev_scm& scm) {
  const PowerGuard guard(scm, ULX_are_interrupts_enabled());
  if (!scm.config.gate_on_demand) {
    power_up(scm);
  }
  scm.idle = false;
  return ULX_ST_OK;
}

ULX_status idle(ULX_dev_scm& scm) {
  const PowerGuard guard(scm, ULX_are_interrupts_enabled());
  // Set even when the request is refused below. From then on no further channel can be powered, so
  // the count can only fall until the next wake.
  scm.idle = true;
  if (scm._wake_count != 0) {
    return ULX_ST_NOT_READY;
  }
  // With gate_on_demand, a count of 0 means that the last channel's power-off has already done
  // this.
  if (!scm.config.gate_on_demand && scm.config.power.exists()) {
    power_down(scm);
  }
  return ULX_ST_OK;
}

ULX_status allocate_scratch(ULX_dev_scm& scm) {
  const size_t line = ULX_cache_get_line_size();
  // Takes a whole cache line at line alignment, so that the clean below touches no neighbouring
  // data.
  void* scratch = ulx_aligned_alloc(line, line);
  if (scratch == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  memset(scratch, 0, line);
  // Pushes the zeros out to memory, where the hardware will see them. Only the physical address is
  // kept.
  ULX_cache_clean(scratch, line);
  scm.scratch_address = physical_address(scratch);
  return ULX_ST_OK;
}

ULX_status start(ULX_dev_scm& scm) {
  const ULX_scm_config& config = scm.config;
  // A repeated init keeps the table and the channel states that it points to.
  if (scm.channels == nullptr) {
    scm.channels =
        static_cast<ULX_scm_channel_state**>(ulx_calloc(config.channels, sizeof *scm.channels));
  }
  if (scm.channels == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  scm.power_mutex = {};
  scm.idle = true;
  scm._wake_count = 0;
  scm.stop_timeout_ticks = ulx_timebase_us_to_ticks(
      config.stop_timeout_us != 0 ? config.stop_timeout_us : kDefaultStopTimeoutUs);
  if (const ULX_status status = ULX_dev_map_registers(&scm); ULX_ST_IS_ERROR(status)) {
    return status;
  }

  // Handlers are attached before any line is enabled, so an interrupt that is already pending
  // finds one.
  ULX_interrupt_attach(config.error_line, error_interrupt, &scm);
  ULX_interrupt_attach(config.event_line, event_interrupt, &scm);
  ULX_interrupt_attach(config.threshold_line, threshold_interrupt, &scm);
  for (const uint32_t line : {config.error_line, config.event_line, config.threshold_line}) {
    ULX_interrupt_enable(line);
  }
  // Starts such a sequencer switched off; the first channel to be powered turns it on.
  if (config.gate_on_demand) {
    power_down(scm);
  }
  // An address of 0 means that there is no scratch line yet, so a second start does not allocate
  // another. SPI sequencers do without one.
  if (config.bus == ULX_scm_bus::i2c && scm.scratch_address == 0 &&
      allocate_scratch(scm) != ULX_ST_OK) {
    return ULX_ST_NO_MEMORY;
  }
  return ULX_dev_control(&scm, ULX_DEV_WAKE);
}

// Checks only the triggers in use. The count is compared first, which keeps the loop inside the
// array. A source equal to the channel count is accepted.
bool is_valid(const ULX_dev_scm& scm, const ULX_scm_channel_config& config) {
  if (config.trigger_count > std::size(config.triggers) || config.value > repeat::kValue.Max()) {
    return false;
  }
  for (uint32_t i = 0; i < config.trigger_count; ++i) {
    if (config.triggers[i].source > scm.config.channels) {
      return false;
    }
  }
  return true;
}

// Counts a channel once, however often it is powered on, so that one power-off balances it. The
// check of the idle flag and the count change share one lock with idle(), which therefore cannot
// cut power in between.
ULX_status count_channel_as_powered(ULX_dev_scm& scm, ULX_scm_channel_state& state) {
  const PowerGuard guard(scm);
  if (state.power_enabled) {
    return ULX_ST_OK;
  }
  if (scm.idle) {
    return ULX_ST_NOT_READY;
  }
  // The hardware is powered before the count goes up, and only for the first channel.
  if (scm.config.gate_on_demand && scm._wake_count == 0) {
    power_up(scm);
  }
  state.power_enabled = true;
  ++scm._wake_count;
  return ULX_ST_OK;
}

// Takes the configuration by value because it fills in the default trigger count. The registers
// are written only after the channel is counted, as the sequencer may have no power before that.
ULX_status channel_power_on(ULX_dev_scm& scm, ULX_scm_channel_config config) {
  if (config.channel >= scm.config.channels) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // A reference into the table, so the allocation below is stored there and found again at the
  // next power-on.
  ULX_scm_channel_state*& state = scm.channels[config.channel];
  if (state == nullptr) {
    state = static_cast<ULX_scm_channel_state*>(ulx_calloc(1, sizeof *state));
  }
  if (state == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  config.trigger_count = config.trigger_count != 0 ? config.trigger_count : 1;
  if (!is_valid(scm, config)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_status status = count_channel_as_powered(scm, *state);
  return status == ULX_ST_OK ? configure_channel(scm, config) : status;
}

ULX_status scm_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_scm& scm = sequencer(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(scm);
    // An argument of 0 resets the companion too; any other value resets the sequencer alone.
    case ULX_DEV_RESET:
      soft_reset(scm, argument == 0);
      return ULX_ST_OK;
    case ULX_DEV_IDLE:
      return idle(scm);
    case ULX_DEV_WAKE:
      return wake(scm);
    case ULX_SCM_CHANNEL_POWER_ON:
      return channel_power_on(scm, *ulx_argument_as<const ULX_scm_channel_config>(argument));
    case ULX_SCM_ENABLE:
      set_control_bits(scm, control::kEnable, argument != 0);
      return ULX_ST_OK;
    // The sense is inverted: 0 sets the hold bit.
    case ULX_SCM_SET_HOLD:
      set_control_bits(scm, control::kHold, argument == 0);
      return ULX_ST_OK;
    case ULX_SCM_GLOBAL_DUMP_SIZE:
      *ulx_argument_as<uint32_t>(argument) = kGlobalBytes;
      return ULX_ST_OK;
    case ULX_SCM_CHANNEL_DUMP_SIZE:
      *ulx_argument_as<uint32_t>(argument) = kChannelBytes;
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_scm_methods>(device, operation, argument, out);
  }
}

}  // namespace

// Suits only mapped memory, since a failed translation is treated as fatal and not reported to the
// caller.
uint64_t physical_address(const void* pointer) {
  uint64_t address = 0;
  const ULX_status st = ULX_vm_virt_to_phys(reinterpret_cast<uintptr_t>(pointer), &address);
  ULX_REQUIRE(st == ULX_ST_OK);
  return address;
}

// Resets the sequencer and puts the control register back as it was. A sequencer that was enabled
// therefore runs again afterwards, and one that was off stays off, as in power_up.
void soft_reset(ULX_dev_scm& scm, bool with_companion) {
  const base::RegisterBlock registers = ulx_registers(&scm);
  const uint32_t before = registers.Read(kControl);
  const uint32_t stopped = before & ~(control::kEnable | control::kSoftReset);
  registers.Write(kControl, stopped | control::kSoftReset);
  wait_for_control_bit(scm, control::kSoftReset, true);
  // The reset counts as taken only when its bit reads set and the enable bit reads clear; then it
  // can be released.
  wait_for_control_bit(scm, control::kEnable, false);
  ULX_timebase_delay_us(1);
  registers.Write(kControl, stopped);
  ULX_timebase_delay_us(1);
  // The companion is reset while the sequencer is still disabled, so no channel can use the bus
  // meanwhile.
  if (with_companion) {
    ULX_dev_control(scm.config.companion, ULX_DEV_RESET);
  }
  registers.Write(kControl, before);
}

}  // namespace ulmex::scm

using namespace ulmex::scm;

ULX_METHOD_TABLE ULX_scm_methods ULX_dev_scm_dispatch{{scm_control}};

// Needs a channel that was powered on, as its state is read without a null check. The count and
// the flag change under one lock, in step with count_channel_as_powered.
ULX_status ULX_scm_channel_power_off(ULX_device* device, uint32_t channel) {
  ULX_dev_scm* instance = &sequencer(device);
  ULX_scm_channel_state* channel_state = instance->channels[channel];
  const PowerGuard guard(*instance);
  ULX_ASSERT(instance->_wake_count != 0);
  ULX_ASSERT(channel_state->power_enabled);
  // Without gate_on_demand the count merely drops, and the supply stays on until a later
  // ULX_DEV_IDLE finds it at 0.
  if (--instance->_wake_count == 0 && instance->config.gate_on_demand) {
    power_down(*instance);
  }
  channel_state->power_enabled = false;
  return ULX_ST_OK;
}
