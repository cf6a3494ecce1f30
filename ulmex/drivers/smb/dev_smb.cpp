// The SMBus controller's power, configuration and interrupt.

#include <algorithm>
#include <optional>

#include "base/fourcc.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/smb/smb_internal.h"

using namespace ulmex::smb;

namespace {

constexpr uint32_t kDefaultMaxLength = 128;
constexpr uint32_t kCrashSectionVersion = 0x100;
constexpr uint32_t kResetPulseUs = 1;

// Rewrites the whole setup from the saved configuration, as power-up and reset both need. The
// block must be powered.
void configure(ULX_dev_smb& smb) {
  const base::RegisterBlock registers = ulx_registers(&smb);
  for (unsigned i = 0; i < kTimingWords; ++i) {
    registers.Write(kTiming[i], smb.config.timing[i]);
  }
  registers.Write(kControl, control::kDivider(smb.config.divider) | control::kEnableAndFlush);
  registers.Write(kMode, kModeMaster);
  // Writing back the bits just read acknowledges them, so old conditions do not raise an interrupt
  // once the enable register is written.
  registers.Write(kInterruptStatus, registers.Read(kInterruptStatus));
  // A transfer that resets the block has disarmed it, and must stay so until it is done.
  registers.Write(kInterruptEnable, smb.armed ? interrupt::kSequencerErrors : interrupt::kDone);
}

// Several bits can be set at once, and the first match wins: a timeout together with a missing
// acknowledge is reported as ULX_ST_TIMEOUT. With none of these bits the answer is ULX_ST_OK.
ULX_status sequencer_error(uint32_t bits) {
  if ((bits & interrupt::kTimeouts) != 0) {
    return ULX_ST_TIMEOUT;
  }
  if ((bits & interrupt::kBusErrors) != 0) {
    return ULX_ST_IO_ERROR;
  }
  return (bits & interrupt::kNoAcknowledge) != 0 ? ULX_ST_NOT_FOUND : ULX_ST_OK;
}

void handle_interrupt(void* argument) {
  ULX_dev_smb& smb = *static_cast<ULX_dev_smb*>(argument);
  // Tested first, because this interrupt only brings a block's length. Treating it as completion
  // would wake the waiting thread before the rest of the block is read.
  if (smb.awaits_count) {
    ulx_smb_continue_block_read(smb);
  } else if (!smb.armed) {
    // The status bits are not acknowledged here, so the line is turned off to keep the same
    // condition from interrupting again.
    ulx_smb_enable_line(smb, false);
    ULX_semaphore_signal(&smb.done);
  } else {
    const base::RegisterBlock registers = ulx_registers(&smb);
    const uint32_t bits = registers.Read(kInterruptStatus);
    smb.error_callback(smb.error_user, sequencer_error(bits));
    registers.SetBits(kControl, control::kFlushFifos);
    // Only the bits read before the callback are acknowledged, so a different one raised meanwhile
    // is kept.
    registers.Write(kInterruptStatus, bits);
  }
}

size_t write_crash_section(void* user, void* out, size_t room) {
  const ULX_dev_smb& smb = *static_cast<ULX_dev_smb*>(user);
  // The registers are read only while the block is powered. Otherwise the section is empty.
  if (smb.power_count == 0) {
    return 0;
  }
  const base::RegisterBlock registers = ulx_registers(&smb);
  ULX_smb_crash_record record{.interrupt_status = registers.Read(kInterruptStatus),
                              .transfer_status = registers.Read(kTransferStatus),
                              .bus_state = registers.Read(kBusState),
                              .interrupt_enable = registers.Read(kInterruptEnable)};
  ulx_format_device_name(record.name, smb.config.name, &smb);
  return ulx_crashlog_write_record(out, room, &record, sizeof record);
}

// A block without a power domain counts as powered. Otherwise the state starts as off, and only a
// query that reports it on changes the answer.
bool is_powered(const ULX_pmgr_domain& power) {
  uint32_t state = ULX_PMGR_PS_OFF;
  if (power.exists()) {
    ULX_pmgr_get_ps(power.pmgr, power.block, &state);
  }
  return !power.exists() || state == ULX_PMGR_PS_ON;
}

ULX_status start(ULX_dev_smb& smb) {
  ULX_smb_config& config = smb.config;
  if (const ULX_status status = ULX_dev_map_registers(&smb); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  if (config.divider == 0 || std::ranges::count(config.timing, 0u) != 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // The lock and semaphore must be ready before the handler is attached, since the handler signals
  // the semaphore.
  ULX_lock_init(&smb.bus_lock);
  ULX_semaphore_init(&smb.done);
  // Stored back into the configuration, because ulx_smb_enable_line() later takes the controller
  // from there.
  config.interrupt_controller = ulx_controller_or_default(config.interrupt_controller);
  // With a poll interval no handler is attached, and ulx_smb_enable_line() leaves the line alone
  // as well.
  if (config.poll_interval_us == 0) {
    ulx_icu_methods(config.interrupt_controller)
        .attach(config.interrupt_controller, config.line, handle_interrupt, &smb);
  }
  // A block found powered starts with one use already counted, so the first unmatched drop turns
  // it off. One found off is configured by the first ulx_smb_take_power().
  smb.power_count = is_powered(config.power) ? 1 : 0;
  if (smb.power_count != 0) {
    configure(smb);
  }
  for (uint32_t* limit : {&config.max_read_length, &config.max_write_length}) {
    *limit = *limit != 0 ? *limit : kDefaultMaxLength;
  }
  ULX_crashlog_register_handler(base::FourCc("Csmb"), kCrashSectionVersion, write_crash_section,
                                &smb);
  return ULX_ST_OK;
}

/// The operations that run under the bus lock.
ULX_status locked_control(ULX_dev_smb& smb, uint32_t operation, uintptr_t argument, void* out) {
  // The sequencer resets the block from its error callback.
  std::optional<ULX_lock_guard> guard;
  if (ULX_arch_in_thread_context()) {
    guard.emplace(&smb.bus_lock);
  }
  switch (operation) {
    case ULX_DEV_IDLE:
      ulx_smb_drop_power(smb);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      ulx_smb_take_power(smb);
      return ULX_ST_OK;
    case ULX_SMB_SET_DIVIDER:
      // Refused before it is stored, so the configuration keeps its last usable divider.
      if (argument == 0) {
        return ULX_ST_INVALID_PARAMETER;
      }
      smb.config.divider = argument;
      // The new divider reaches the hardware through the reset, which configures the block again.
      // If the block is unpowered, it waits in the configuration for the next power-up.
      [[fallthrough]];
    case ULX_DEV_RESET:
      ulx_smb_reset(smb);
      return ULX_ST_OK;
    case ULX_SMB_SET_ERROR_CALLBACK:
      // Disarming first keeps the handler from pairing the new callback with the old user word.
      // Arming again only for a non-null callback means this operation never leaves the handler a
      // null one to call.
      ulx_smb_arm(smb, false);
      smb.error_callback = reinterpret_cast<ULX_smb_error_callback>(argument);
      smb.error_user = out;
      ulx_smb_arm(smb, smb.error_callback != nullptr);
      return ULX_ST_OK;
    default:
      return ULX_ST_FAILED;
  }
}

ULX_status smb_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_smb& smb = *static_cast<ULX_dev_smb*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      // Runs outside the bus lock, which start() itself initialises.
      return start(smb);
    case ULX_DEV_STOP:
      return ULX_ST_OK;
    case ULX_DEV_GET_METHOD:
      return ulx_dev_get_method<ULX_smb_methods>(device, argument, out);
    default:
      return locked_control(smb, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_smb_methods ULX_dev_smb_dispatch{{smb_control}};

// Uses nest, and only the first one turns the power on and configures the block. Each call needs a
// matching ulx_smb_drop_power().
void ulx_smb_take_power(ULX_dev_smb& smb) {
  if (smb.power_count++ == 0) {
    smb.config.power.set_power(true);
    configure(smb);
  }
}

void ulx_smb_drop_power(ULX_dev_smb& smb) {
  // A drop at zero is ignored, so the unsigned count cannot wrap and make an unpowered block look
  // powered.
  if (smb.power_count != 0 && --smb.power_count == 0) {
    smb.config.power.set_power(false);
  }
}

// Pulses the reset if there is a power domain, then restores the registers if the block is
// powered. Without a domain, configuring again is all that happens.
void ulx_smb_reset(ULX_dev_smb& smb) {
  if (const ULX_pmgr_domain& power = smb.config.power; power.exists()) {
    ULX_pmgr_reset_pulse(power.pmgr, power.block, kResetPulseUs, false);
  }
  if (smb.power_count != 0) {
    configure(smb);
  }
}

void ulx_smb_enable_line(ULX_dev_smb& smb, bool on) {
  if (smb.config.poll_interval_us == 0) {
    ULX_device* controller = smb.config.interrupt_controller;
    ulx_icu_methods(controller).enable(controller, smb.config.line, on);
  }
}

// The line stays off while the flag and the enable register change, so the handler does not run
// with one old and one new. It comes back on only when arming.
void ulx_smb_arm(ULX_dev_smb& smb, bool armed) {
  if (armed == smb.armed) {
    return;
  }
  ulx_smb_enable_line(smb, false);
  smb.armed = armed;
  ulx_registers(&smb).Write(kInterruptEnable,
                            armed ? interrupt::kSequencerErrors : interrupt::kDone);
  ulx_smb_enable_line(smb, armed);
}

void ulx_smb_continue_block_read(ULX_dev_smb& smb) {
  const base::RegisterBlock registers = ulx_registers(&smb);
  // Restores the interrupt mask, and the next line clears the flag, before the command is queued.
  // The interrupt that follows is then handled as completion.
  registers.Write(kInterruptEnable, smb.saved_interrupt_enable);
  smb.awaits_count = false;
  // The first byte gives the data length, and error checking adds one checksum byte: a block of 4
  // is read as 5.
  smb.block_length =
      command::kByte.Get(registers.Read(kReceiveFifo)) + smb.config.packet_error_checking;
  registers.Write(kCommandFifo, command::kRead | command::kByte(smb.block_length));
}

ULX_status ULX_smb_get_status_bits(ULX_device* smb, uint8_t* first, uint8_t* second) {
  // Both bytes come from a single read, so they describe the same moment. Nothing is acknowledged.
  const uint32_t bits = ulx_registers(smb).Read(kInterruptStatus);
  *first = interrupt::kFirstLine.Get(bits);
  *second = interrupt::kSecondLine.Get(bits);
  return ULX_ST_OK;
}
