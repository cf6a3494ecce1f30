/*
 * Controls a core's wrapper registers and carries their settings across idle states. The setters
 * keep a copy in the device record as well as writing the hardware, and wake() replays those
 * copies. Starting the device also hooks it into two other paths: an exception resolver that may
 * dismiss errors on the host's memory, and a crash log section filled with the core's error
 * registers. Registers that differ between cores are found through family_of, which may give null.
 */
#include "ulmex/corvo/corvo.h"

#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/corvo/core_signals.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/mbi/management.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::corvo;
using ulmex::crashlog::CoreErrors;

/// In the hello reply: the host wants errors on its memory to be fatal.
constexpr uint32_t kHostWantsRemoteErrors = base::Bit(0);

ULX_dev_corvo_v2* as_corvo(ULX_device* device) { return static_cast<ULX_dev_corvo_v2*>(device); }

/// Null for a class of core that has none of these registers.
const CoreFamily* family_of(uint32_t core_class) {
  // Class 6 falls between the ranges and gets null, as do 0, 8 and anything above 13.
  if ((core_class >= 1 && core_class <= 5) || core_class == 7) {
    return &kFirstFamily;
  }
  return core_class >= 9 && core_class <= 13 ? &kSecondFamily : nullptr;
}

void update_core_control(ULX_device* device, base::Field64 field, bool value) {
  // kRunControl and kStopped share this register; the lock keeps one read-modify-write from
  // undoing another.
  ULX_spin_guard locked(&as_corvo(device)->lock);
  device->registers().Update(kCoreControl, field, value);
}

void set_run_control(ULX_device* device, uint32_t value) {
  // Only the low bit counts, so 3 becomes 1, but UINT32_MAX is taken as 0 although its low bit is
  // set.
  as_corvo(device)->run_control = value == UINT32_MAX ? 0 : value & 1;
  update_core_control(device, kRunControl, as_corvo(device)->run_control != 0);
}

uint32_t run_control(ULX_device* device) {
  return device->registers().Read(kCoreControl, kRunControl);
}

void set_control_a(ULX_device* device, uint32_t value) {
  as_corvo(device)->control_a = value;
  device->registers().Write(kControlA, value);
}

uint32_t control_a(ULX_device* device) { return device->registers().Read(kControlA); }

void set_control_b(ULX_device* device, uint32_t value) {
  as_corvo(device)->control_b = value;
  device->registers().Write(kControlB, value);
}

uint32_t control_b(ULX_device* device) { return device->registers().Read(kControlB); }

// Records the value even for a core without such a register, where nothing is written, and returns
// the core's class in either case.
uint32_t set_class_bit(ULX_device* device, uint32_t value) {
  as_corvo(device)->class_bit = value;
  const uint32_t core_class = ulx_arch_check_midr();
  if (const CoreFamily* family = family_of(core_class)) {
    device->registers().Update(family->class_register, family->class_bit, value);
  }
  return core_class;
}

uint32_t class_bit(ULX_device* device) {
  const CoreFamily* family = family_of(ulx_arch_check_midr());
  return family != nullptr ? device->registers().Read(family->class_register, family->class_bit)
                           : 0;
}

// Puts the cache error words first and the family's own after them. Everything is zeroed
// beforehand, so words that this core lacks read as 0.
void read_errors(ULX_device* device, CoreErrors* errors) {
  *errors = {};
  for (uint32_t i = 0; i < kCacheErrorWords; ++i) {
    errors->words[i] = device->registers().Read(kCacheErrors[i]);
  }
  if (const CoreFamily* family = family_of(ulx_arch_check_midr())) {
    for (uint32_t i = 0; i < family->error_count; ++i) {
      errors->words[kCacheErrorWords + i] = device->registers().Read(family->errors[i]);
    }
  }
}

size_t write_error_section(void* device, void* out, size_t room) {
  CoreErrors errors;
  read_errors(static_cast<ULX_device*>(device), &errors);
  return ulx_crashlog_write_record(out, room, &errors, sizeof errors);
}

/// The host's memory may go away under a speculative access, which is harmless.
uint32_t forgive_remote_error(ULX_register_frame*, ULX_exception_type type) {
  // Anything but a lone remote SError is left to other handling.
  if (type != ULX_EXCEPTION_SERROR || !ulx_core_has_remote_error()) {
    return ULX_EXCEPTION_NOT_HANDLED;
  }
  // The host's wish counts only once its state is past hello_sent; without a record, or before
  // that, the error is forgiven.
  const ulx_mgmt_record* host = ulx_mgmt_host_record();
  if (host != nullptr && host->state > ulx_mgmt_state::hello_sent &&
      (host->host_value & kHostWantsRemoteErrors) != 0) {
    return ULX_EXCEPTION_NOT_HANDLED;
  }
  // Cleared before the exception is reported as handled, so that the same error is not found
  // again.
  ulx_core_clear_remote_error();
  return ULX_EXCEPTION_HANDLED;
}

ULX_status start(ULX_dev_corvo_v2* corvo) {
  corvo->size = kWindowSize;
  if (const ULX_status status = ULX_dev_map_registers(corvo); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  // The device can be initialised more than once, but the resolver and the crash log handler must
  // be added a single time.
  if (!corvo->registered) {
    corvo->registered = true;
    corvo->resolver.function = forgive_remote_error;
    ULX_exception_add_resolver(&corvo->resolver);
    constexpr auto kSection = ulmex::crashlog::kCoreErrorSection;
    ULX_crashlog_register_handler(kSection.tag, kSection.version, write_error_section, corvo);
  }
  // Takes over what the hardware holds, so that a wake() before any setter call writes back these
  // values and not the record's zeros.
  corvo->control_a = control_a(corvo);
  corvo->control_b = control_b(corvo);
  corvo->class_bit = class_bit(corvo);
  set_run_control(corvo, 1);
  update_core_control(corvo, kStopped, false);
  if (ulx_arch_needs_wait_workaround()) {
    _ulx_arch_wait_for_interrupt = _ulx_arch_wait_for_interrupt_hwp_workaround;
  }
  return ULX_ST_OK;
}

void idle(ULX_device* device, uint32_t state) {
  const bool stays_powered =
      ulx_power_entering_state() == ULX_POWER_NAP || ulx_power_state_is_retained(state) ||
      (state == ULX_POWER_SLEEP && ULX_power_config.sleep_mode == ULX_sleep_mode::retention);
  // Goes to the register and leaves the record's run_control alone, since wake() restores from
  // that copy.
  update_core_control(device, kRunControl, stays_powered);
  if (!stays_powered) {
    update_core_control(device, kStopped, true);
  }
}

void wake(ULX_dev_corvo_v2* corvo, uint32_t state) {
  // A state that was not retained has lost the core's own setup, which is made again before the
  // wrapper's registers are restored.
  if (!ulx_power_state_is_retained(state)) {
    ulx_arch_configure_core();
  }
  set_run_control(corvo, corvo->run_control);
  set_control_a(corvo, corvo->control_a);
  set_control_b(corvo, corvo->control_b);
  set_class_bit(corvo, corvo->class_bit);
  // Last, after the settings are back in place; it undoes what idle() set for a state without
  // power.
  update_core_control(corvo, kStopped, false);
}

ULX_status corvo_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return start(as_corvo(device));
    case ULX_DEV_IDLE:
      idle(device, argument);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      wake(as_corvo(device), argument);
      return ULX_ST_OK;
    default:
      // The getters and setters are reached through the method table, which the default control is
      // given as its type.
      return ulx_dev_control_default<ULX_corvo_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_corvo_methods kMethods{
    .common = {.control = corvo_control},
    .set_run_control = set_run_control,
    .run_control = run_control,
    .set_control_a = set_control_a,
    .control_a = control_a,
    .set_control_b = set_control_b,
    .control_b = control_b,
    .set_class_bit = set_class_bit,
    .class_bit = class_bit,
    .read_errors = read_errors,
};

}  // namespace

constinit ULX_dev_corvo_v2 ULX_dev_corvo{{&kMethods.common}};
