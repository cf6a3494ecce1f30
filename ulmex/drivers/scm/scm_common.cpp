#include "ulmex/drivers/scm/scm_common.h"

#include <cstring>

#include "base/bytes.h"
#include "base/fourcc.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/drivers/scm/scm_internal.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/heap.h"

using namespace ulmex::scm;

namespace {

constexpr uint32_t kCrashSectionVersion = 0x101;

ULX_status install_default_ring(ULX_device* scm, uint32_t channel) {
  const uint32_t words = ULX_scm_channel(scm, channel)->timestamps ? kTimestampWords : 0;
  // One line, even for no words: the block wants an address that is ours.
  const size_t line = ULX_cache_get_line_size();
  auto* ring = static_cast<uint32_t*>(ulx_aligned_alloc(line, line));
  if (ring == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  ULX_cache_clean(ring, line);
  return ULX_scm_set_result_ring(scm, channel, ring, words, 0, 1, ULX_SCM_BUFFER_OWNED);
}

size_t write_crash_section(void* user, void* out, size_t room) {
  ULX_dev_scm& scm = *static_cast<ULX_dev_scm*>(user);
  ULX_scm_crash_header header{};
  if (scm.idle || (scm.config.gate_on_demand && scm._wake_count == 0)) {
    return 0;
  }
  if (room < sizeof header) {
    ulx_crashlog_mark_truncated();
    return 0;
  }

  size_t used = sizeof header;
  const auto dump = [&](uint32_t size_operation, uint32_t offset, uint32_t& dumped_bytes) {
    uint32_t bytes = 0;
    ULX_dev_control(&scm, size_operation, &bytes);
    size_t length = room - used;
    if (ULX_scm_read_registers(&scm, offset, bytes, static_cast<char*>(out) + used, &length) !=
        ULX_ST_OK) {
      ulx_crashlog_mark_truncated();
      header.flags |= ULX_scm_crash_header::kIncomplete;
      return false;
    }
    used += length;
    dumped_bytes = bytes;
    return true;
  };

  dump(ULX_SCM_GLOBAL_DUMP_SIZE, 0, header.global_bytes);
  if (ULX_scm_get_error_channel(&scm, &header.error_channel) == ULX_ST_OK) {
    header.flags |= ULX_scm_crash_header::kErrorChannelValid;
  }
  while (header.channels < scm.config.channels &&
         dump(ULX_SCM_CHANNEL_DUMP_SIZE, ChannelBlock(header.channels), header.channel_bytes)) {
    ++header.channels;
  }
  ulx_format_device_name(header.name, scm.config.name, &scm);
  base::StoreUnaligned(out, header);
  return used;
}

}  // namespace

void ULX_scm_set_interrupt_handler(ULX_device* device, ULX_scm_error_callback recorder,
                                   void* user) {
  ULX_dev_scm& scm = sequencer(device);
  const auto& enable_line = ulx_icu_methods(ulx_interrupt_controller).enable;
  const bool was_enabled = enable_line(ulx_interrupt_controller, scm.config.error_line, false);
  scm.error_callback = recorder;
  scm.error_user = user;
  if (was_enabled) {
    ULX_interrupt_enable(scm.config.error_line);
  }
}

ULX_status ULX_scm_configure_channel(ULX_device* scm, uint32_t channel,
                                     const ULX_scm_channel_config& settings) {
  ULX_scm_channel_config config = settings;
  config.channel = channel;
  return ULX_dev_control(scm, ULX_SCM_CHANNEL_POWER_ON, &config);
}

ULX_status ULX_scm_set_hold(ULX_device* scm) { return ULX_dev_control(scm, ULX_SCM_SET_HOLD); }

void ULX_scm_free_buffer(ULX_device* scm, uint32_t channel) {
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, channel);
  if (state.sequence_owned) {
    ulx_free(state.sequence);
  }
  state.sequence = nullptr;
}

void ULX_scm_free_aux_buffer(ULX_device* scm, uint32_t channel) {
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, channel);
  if (state.ring_owned) {
    ulx_free(state.ring);
  }
  state.ring = nullptr;
}

ULX_status ULX_scm_channel_release(ULX_device* scm, uint32_t channel) {
  ULX_scm_set_start_mode(scm, channel, false, false);
  const ULX_status status = ULX_scm_set_period(scm, channel, false, 0);
  ULX_scm_set_trigger(scm, channel, false);
  ULX_scm_interrupt_disable(scm, channel);
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, channel);
  if (state.sequence_owned) {
    ULX_scm_free_buffer(scm, channel);
    state.sequence_owned = false;
  }
  if (state.ring_owned) {
    ULX_scm_free_aux_buffer(scm, channel);
    state.ring_owned = false;
    state.ring_words = 0;
  }
  return status;
}

ULX_status ULX_scm_channel_reset_buffers(ULX_device* scm, uint32_t channel, bool install_default) {
  ULX_scm_free_buffer(scm, channel);
  ULX_scm_free_aux_buffer(scm, channel);
  if (!install_default) {
    return ULX_ST_OK;
  }
  const ULX_scm_channel_state& state = *ULX_scm_channel(scm, channel);
  if (!state.ring_fixed) {
    if (const ULX_status status = install_default_ring(scm, channel); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  return state.timestamps && state.ring_words < kTimestampWords ? ULX_ST_BUFFER_TOO_SMALL
                                                                : ULX_ST_OK;
}

ULX_status ULX_scm_read_registers(ULX_device* scm, uint32_t offset, uint32_t count, void* buffer,
                                  size_t* length) {
  if (*length < count) {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  for (uint32_t done = 0; done < count; done += sizeof(uint32_t)) {
    const uint32_t word = ulx_registers(scm).Read(base::Register32{offset + done});
    memcpy(static_cast<char*>(buffer) + done, &word,
           count - done < sizeof word ? count - done : sizeof word);
  }
  *length = count;
  return ULX_ST_OK;
}

ULX_status ULX_scm_crashlog_register(ULX_device* scm) {
  return ULX_crashlog_register_handler(base::FourCc("Cscm"), kCrashSectionVersion,
                                       write_crash_section, &sequencer(scm));
}
