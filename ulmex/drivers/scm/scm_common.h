// What a sequencer's clients call besides its methods. Threads only.
#pragma once

#include "ulmex/drivers/scm/dev_scm.h"

void ULX_scm_set_interrupt_handler(ULX_device* scm, ULX_scm_error_callback recorder, void* user);

/// Powers a channel on with the template's settings.
ULX_status ULX_scm_configure_channel(ULX_device* scm, uint32_t channel,
                                     const ULX_scm_channel_config& settings);

ULX_status ULX_scm_set_hold(ULX_device* scm);

/// Free the sequence and the ring, if the channel owns them, and forget them either way.
void ULX_scm_free_buffer(ULX_device* scm, uint32_t channel);
void ULX_scm_free_aux_buffer(ULX_device* scm, uint32_t channel);
/// Stops the channel (no trigger, timer or outside start, no interrupts) and frees the buffers that
/// it owns; the client's own buffers stay where they are, for the next start.
ULX_status ULX_scm_channel_release(ULX_device* scm, uint32_t channel);
/// Both of those. The default ring has room for one timestamp, or for nothing.
ULX_status ULX_scm_channel_reset_buffers(ULX_device* scm, uint32_t channel, bool install_default);

/// `length` holds the room, and afterwards `count`.
ULX_status ULX_scm_read_registers(ULX_device* scm, uint32_t offset, uint32_t count, void* buffer,
                                  size_t* length);

/// Adds the section 'Cscm' to the crash log: this header, the global registers, then each
/// channel's.
ULX_status ULX_scm_crashlog_register(ULX_device* scm);

struct ULX_scm_crash_header {
  static constexpr uint32_t kIncomplete = 1;
  static constexpr uint32_t kErrorChannelValid = 2;

  char name[16];
  uint32_t channels;
  uint32_t global_bytes;
  uint32_t channel_bytes;
  uint32_t error_channel;
  uint32_t flags;
};
ASSERT_SIZE(ULX_scm_crash_header, 36);
