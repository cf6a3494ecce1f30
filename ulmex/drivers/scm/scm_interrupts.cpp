// The sequencer's three interrupts, and its recovery from an I2C error.

#include "ulmex/drivers/scm/scm_internal.h"

namespace ulmex::scm {
namespace {

constexpr uint32_t kNoChannel = 0xffffffff;

/// By ULX_scm_callback_kind.
constexpr uint32_t kEnableBits[] = {config0::kThresholdInterrupt, config0::kEventInterrupt};
constexpr uint32_t kBothEnableBits = config0::kThresholdInterrupt | config0::kEventInterrupt;

void call_client(ULX_dev_scm& scm, uint32_t index, ULX_scm_callback_kind kind) {
  if (const ULX_scm_channel_state* state = scm.channels[index];
      state != nullptr && state->handlers[kind].callback != nullptr) {
    state->handlers[kind].callback(index, state->handlers[kind].user);
  }
}

void serve_channels(ULX_dev_scm& scm, base::Register32 status, ULX_scm_callback_kind kind) {
  const uint32_t pending = ulx_registers(&scm).Read(status);
  for (uint32_t index = 0; index < scm.config.channels; ++index) {
    if ((pending & ChannelBit(index)) == 0) {
      continue;
    }
    const ChannelRegisters registers(&scm, index);
    registers.change_config0(kEnableBits[kind], 0);
    if (kind == ULX_SCM_CALLBACK_THRESHOLD) {
      registers.SetBits(channel::kConfig1, config1::kThresholdAcknowledge);
    }
    call_client(scm, index, kind);
  }
}

uint32_t latest_started_channel(ULX_dev_scm& scm) {
  uint32_t latest = kNoChannel;
  uint64_t latest_start = 0;
  for (uint32_t index = 0; index < scm.config.channels; ++index) {
    if (const uint64_t start = read_pair(ChannelRegisters(&scm, index), channel::kLastStart);
        start > latest_start) {
      latest_start = start;
      latest = index;
    }
  }
  return latest;
}

/// Stops a channel and keeps its unread records readable.
void freeze(ULX_dev_scm& scm, uint32_t index) {
  const ChannelRegisters registers(&scm, index);
  registers.change_config0(config0::TRIGGER_ENABLE, 0);
  ULX_scm_channel_state* state = scm.channels[index];
  if (state == nullptr) {
    return;
  }
  if (!state->pointers_captured) {
    state->captured_write_pointer = read_pair(registers, channel::kWritePointer);
    state->captured_read_pointer = read_pair(registers, channel::kReadPointer);
  }
  state->pointers_captured = true;
  state->configured = state->ring_set = state->sequence_set = false;
}

void point_at_nothing(const ChannelRegisters& registers, uint64_t address) {
  for (const base::Register32 pair :
       {channel::kSequence, channel::kRing, channel::kWritePointer, channel::kReadPointer}) {
    registers.write_address(pair, address);
  }
  registers.Write(channel::kSequenceLength, 0);
  registers.Write(channel::kRingWords, 0);
  registers.load_ring(0);
}

/// A run that was asked for cannot be withdrawn, so it is given an empty program to finish.
void drain_run(ULX_dev_scm& scm, const ChannelRegisters& registers, uint32_t config0_before) {
  point_at_nothing(registers, scm.scratch_address);
  const uint32_t options = registers.Read(channel::kConfig1);
  const uint32_t period = registers.Read(channel::kPeriod);
  registers.Write(channel::kConfig1, config1::kThresholdAcknowledge);
  registers.Write(channel::kPeriod, 0);
  registers.change_config0(kBothEnableBits, 0);
  registers.set_trigger(true);
  while (registers.has(config0::kRun)) {
  }
  registers.set_trigger(false);
  point_at_nothing(registers, 0);
  registers.Write(channel::kPeriod, period);
  registers.Write(channel::kConfig1, options);
  registers.Write(channel::kConfig0, config0_before & ~config0::kRun);
}

void reset_after_bus_error(ULX_dev_scm& scm) {
  soft_reset(scm, false);
  ulx_registers(&scm).SetBits(kControl, control::kHold);
  ULX_dev_control(scm.config.companion, ULX_DEV_RESET);
  ulx_registers(&scm).ClearBits(kControl, control::kHold);
}

}  // namespace

void threshold_interrupt(void* device) {
  serve_channels(*static_cast<ULX_dev_scm*>(device), kThresholdStatus, ULX_SCM_CALLBACK_THRESHOLD);
}

void event_interrupt(void* device) {
  serve_channels(*static_cast<ULX_dev_scm*>(device), kEventStatus, ULX_SCM_CALLBACK_EVENT);
}

void error_interrupt(void* device) {
  using namespace error_status;
  ULX_dev_scm& scm = *static_cast<ULX_dev_scm*>(device);
  ulx_registers(&scm).ClearBits(kControl, control::kEnable);
  ULX_interrupt_disable(scm.config.error_line);
  const uint64_t error = read_pair(ulx_registers(&scm), kErrorStatus);
  const uint32_t index = latest_started_channel(scm);
  const uint32_t kind = (error & kSecondKind) != 0 ? ULX_SCM_ERROR_SECOND : ULX_SCM_ERROR_FIRST;
  const ULX_status status = (error & kIoError) != 0 ? ULX_ST_IO_ERROR : ULX_ST_TIMEOUT;
  if (scm.error_callback == nullptr ||
      (scm.error_callback(&scm, index, scm.error_user, kind, status,
                          error & ~(kIoError | kSecondKind)) &
       1) == 0) {
    ULX_abort("SCMErr:0x%llx,%u", static_cast<unsigned long long>(error), index);
  }
}

}  // namespace ulmex::scm

using namespace ulmex::scm;

void ULX_scm_i2c_recovery(void* device, ULX_status) {
  using config0::TRIGGER_ENABLE;
  ULX_dev_scm& scm = *static_cast<ULX_dev_scm*>(device);
  uint32_t culprit = 0;
  const bool is_known = ULX_scm_get_error_channel(&scm, &culprit) == ULX_ST_OK;
  ULX_scm_channel_state* culprit_state =
      is_known && culprit < scm.config.channels ? scm.channels[culprit] : nullptr;

  for (uint32_t index = 0; index < scm.config.channels; ++index) {
    freeze(scm, index);
  }
  if (culprit_state != nullptr) {
    ++culprit_state->error_count;
  }
  reset_after_bus_error(scm);
  if (scm.error_callback != nullptr) {
    scm.error_callback(
        &scm, culprit, scm.error_user,
        is_known ? ULX_SCM_ERROR_BUS : ULX_SCM_ERROR_BUS_UNKNOWN_CHANNEL, ULX_ST_IO_ERROR,
        culprit_state != nullptr ? reinterpret_cast<uintptr_t>(culprit_state->sequence) : 0);
  }

  for (uint32_t index = 0; index < scm.config.channels; ++index) {
    const ChannelRegisters registers(&scm, index);
    const uint32_t config0 = registers.Read(channel::kConfig0);
    ULX_ASSERT(!(config0 & TRIGGER_ENABLE));
    if ((config0 & config0::kRun) != 0) {
      drain_run(scm, registers, config0);
    }
  }
  for (uint32_t index = 0; index < scm.config.channels; ++index) {
    call_client(scm, index, ULX_SCM_CALLBACK_RECOVERY);
  }
}

ULX_status ULX_scm_set_callback(ULX_device* scm, uint32_t index, uint32_t kind, uint32_t threshold,
                                ULX_scm_callback callback, void* user) {
  if (kind > ULX_SCM_CALLBACK_RECOVERY) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (kind == ULX_SCM_CALLBACK_THRESHOLD &&
      ULX_scm_set_threshold(scm, index, threshold) != ULX_ST_OK) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_interrupt_guard guard;
  ULX_scm_channel(scm, index)->handlers[kind] = {callback, user};
  if (kind != ULX_SCM_CALLBACK_RECOVERY) {
    ChannelRegisters(scm, index)
        .change_config0(kEnableBits[kind], callback != nullptr ? kEnableBits[kind] : 0);
  }
  return ULX_ST_OK;
}

ULX_status ULX_scm_interrupt_enable(ULX_device* scm, uint32_t index, uint32_t kind) {
  if (kind > ULX_SCM_CALLBACK_EVENT) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ChannelRegisters(scm, index).change_config0(0, kEnableBits[kind]);
  return ULX_ST_OK;
}

ULX_status ULX_scm_interrupt_disable(ULX_device* scm, uint32_t index) {
  ChannelRegisters(scm, index).change_config0(kBothEnableBits, 0);
  return ULX_ST_OK;
}

ULX_status ULX_scm_get_error_status(ULX_device* scm, uint64_t* status) {
  if (status == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  *status = read_pair(ulx_registers(scm), kErrorStatus);
  return ULX_ST_OK;
}

ULX_status ULX_scm_get_error_channel(ULX_device* scm, uint32_t* index) {
  const uint32_t latched = ulx_registers(scm).Read(kErrorChannel);
  if ((latched & error_channel::kValid) == 0) {
    return ULX_ST_NOT_READY;
  }
  *index = error_channel::kNumber.Get(latched);
  return ULX_ST_OK;
}
