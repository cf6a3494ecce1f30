// The bus sequencer. Each of its channels runs a stored program of bus words (once, periodically or
// on an outside trigger) and writes what it reads as records into a ring in memory.
//
// A channel's life: power on, set the sequence, the ring and the callbacks, set the trigger, and
// start it in one of the three ways; read and consume records; then undo all that and power off.
//
// Methods are for threads, and do not check `channel`. Callbacks run in interrupt context. Only the
// power bookkeeping is locked: a channel has one client.
#pragma once

#include "ulmex/drivers/pmgr/dev_pmgr.h"
#include "ulmex/drivers/scm/scm_registers.h"
#include "ulmex/drivers/spi/dev_spi.h"
#include "ulmex/kernel/thread_mutex.h"

enum ULX_scm_operation : uint32_t {
  ULX_SCM_CHANNEL_POWER_ON = 20,   // argument: a ULX_scm_channel_config
  ULX_SCM_ENABLE = 21,             // argument: on
  ULX_SCM_SET_HOLD = 22,           // argument: 0 holds, anything else lets go
  ULX_SCM_GLOBAL_DUMP_SIZE = 23,   // argument: a uint32_t to fill
  ULX_SCM_CHANNEL_DUMP_SIZE = 24,  // likewise
};

/// Success, and the ring has lost records since the last call.
inline constexpr ULX_status ULX_SCM_ST_OVERFLOW = 0x10000001;

/// A trigger source. On SPI this is a chip select with its polarity and its two delays.
struct ULX_scm_trigger {
  uint32_t reserved[2];
  uint32_t source;  // at most the channel count
  uint32_t mode;
  uint32_t first_us;
  uint32_t second_us;
};

struct ULX_scm_channel_config {
  uint32_t channel;
  bool timestamps;
  uint32_t value;  // 16 bits
  uint32_t link_channel;
  bool link_enable;
  bool link_mode;
  uint32_t repeat_count;   // of a channel that is linked to itself; at most 255
  uint32_t trigger_count;  // 0 counts as 1
  uint32_t extra_word;
  ULX_scm_trigger triggers[2];
  ULX_spi_settings spi;
};
ASSERT_OFFSET(ULX_scm_channel_config, triggers, 32);
ASSERT_SIZE(ULX_scm_channel_config, 120);

/// For ULX_scm_set_sequence and ULX_scm_set_result_ring.
enum ULX_scm_buffer_flags : uint32_t {
  ULX_SCM_BUFFER_FIXED = 1,  // a ring is never replaced by the default one
  ULX_SCM_BUFFER_OWNED = 2,  // the driver frees it, with ulx_free
  ULX_SCM_SEQUENCE_FLAG = 4,
  ULX_SCM_SEQUENCE_UNSUPPORTED = 8,
};

/// The first two fire once, until ULX_scm_interrupt_enable.
enum ULX_scm_callback_kind : uint32_t {
  ULX_SCM_CALLBACK_THRESHOLD = 0,  // the ring holds so many records
  ULX_SCM_CALLBACK_EVENT = 1,      // a run has ended
  ULX_SCM_CALLBACK_RECOVERY = 2,   // an I2C error has stopped every channel
};
using ULX_scm_callback = void (*)(uint32_t channel, void* user);

enum ULX_scm_error_kind : uint32_t {
  ULX_SCM_ERROR_FIRST = 1,
  ULX_SCM_ERROR_SECOND = 2,
  ULX_SCM_ERROR_BUS_UNKNOWN_CHANNEL = 3,
  ULX_SCM_ERROR_BUS = 4,  // `detail` is the address of the channel's sequence
};
/// Bit 0 of the result claims an error interrupt, which otherwise stops the firmware.
using ULX_scm_error_callback = uint32_t (*)(ULX_device* scm, uint32_t channel, void* user,
                                            uint32_t kind, ULX_status status, uint64_t detail);

/// Afterwards the client stores the sequence's own address and size in the channel's state.
ULX_status ULX_scm_set_sequence(ULX_device* scm, uint32_t channel, uint64_t physical_address,
                                uint32_t words, uint32_t flags);
ULX_status ULX_scm_set_result_ring(ULX_device* scm, uint32_t channel, uint32_t* ring,
                                   uint32_t ring_words, uint32_t data_words, uint32_t records,
                                   uint32_t flags);
/// `period` is in cycles of the sequencer's clock, less one.
ULX_status ULX_scm_set_period(ULX_device* scm, uint32_t channel, bool on, uint32_t period);
/// Lets the channel run, or waits for it to stop.
ULX_status ULX_scm_set_trigger(ULX_device* scm, uint32_t channel, bool on);
/// Whether the channel's outside trigger starts runs.
ULX_status ULX_scm_set_start_mode(ULX_device* scm, uint32_t channel, bool on, bool option);
ULX_status ULX_scm_start_once(ULX_device* scm, uint32_t channel);
ULX_status ULX_scm_get_available(ULX_device* scm, uint32_t channel, uint32_t* records);
ULX_status ULX_scm_consume(ULX_device* scm, uint32_t channel, uint32_t records);
ULX_status ULX_scm_set_threshold(ULX_device* scm, uint32_t channel, uint32_t records);
/// `dropped_records` may be null.
ULX_status ULX_scm_reset_ring(ULX_device* scm, uint32_t channel, uint32_t* dropped_records);
ULX_status ULX_scm_set_callback(ULX_device* scm, uint32_t channel, uint32_t kind,
                                uint32_t threshold, ULX_scm_callback callback, void* user);
ULX_status ULX_scm_interrupt_enable(ULX_device* scm, uint32_t channel, uint32_t kind);
ULX_status ULX_scm_interrupt_disable(ULX_device* scm, uint32_t channel);
ULX_status ULX_scm_get_error_status(ULX_device* scm, uint64_t* status);
ULX_status ULX_scm_get_error_channel(ULX_device* scm, uint32_t* channel);
ULX_status ULX_scm_channel_power_off(ULX_device* scm, uint32_t channel);

using ULX_scm_methods =
    ULX_driver_methods<ULX_scm_set_sequence, ULX_scm_set_result_ring, ULX_scm_set_period,
                       ULX_scm_set_trigger, ULX_scm_set_start_mode, ULX_scm_start_once,
                       ULX_scm_get_available, ULX_scm_consume, ULX_scm_set_threshold,
                       ULX_scm_reset_ring, ULX_scm_set_callback, ULX_scm_interrupt_enable,
                       ULX_scm_interrupt_disable, ULX_scm_get_error_status,
                       ULX_scm_get_error_channel, ULX_scm_channel_power_off, nullptr>;
extern const ULX_scm_methods ULX_dev_scm_dispatch;

/// Made at a channel's first power-on and never freed. Its client reads it.
struct ULX_scm_channel_state {
  struct Handler {
    ULX_scm_callback callback;
    void* user;
  };

  /// The word at this distance into the unread records, which wrap at the end of the ring.
  const uint32_t* unread_word(uint32_t index) const {
    return &ring[(read_index + 1 + index) % ring_words];
  }

  // After an I2C recovery these stand in for the registers, until the ring is reset.
  uint64_t captured_write_pointer;
  uint64_t captured_read_pointer;

  void* sequence;
  uint32_t sequence_bytes;

  uint32_t* ring;
  uint32_t ring_words;
  uint32_t read_index;    // of the last word consumed
  uint32_t record_words;  // with the timestamp
  uint32_t data_words;
  uint32_t word_bits;

  Handler handlers[3];  // by ULX_scm_callback_kind
  uint32_t error_count;

  bool restart_period;  // the client's request for the next ULX_scm_set_period
  bool power_enabled;
  bool configured;
  bool pointers_captured;
  bool ring_set;
  bool ring_owned;
  bool ring_fixed;
  bool sequence_set;
  bool sequence_owned;
  bool sequence_fixed;
  bool timestamps;

  ULX_spi_transfer_config spi;  // the hardware reads it
};

enum class ULX_scm_bus : uint32_t { spi = 0, i2c = 1 };

struct ULX_scm_config {
  const char* name;
  ULX_scm_bus bus;
  ULX_device* companion;  // the SPI or SMBus controller
  uint64_t base;
  uint32_t channels;
  uint64_t stop_timeout_us = 0;  // 0 means 10 ms
  uint32_t event_line;
  uint32_t threshold_line;
  uint32_t error_line;
  uint32_t clock_hz = 24'000'000;
  bool board_option = true;
  uint32_t setup_word = 0;
  bool gate_on_demand = false;  // powered only while a channel is
  ULX_pmgr_domain power = {};
};

struct ULX_dev_scm : ULX_device {
  constexpr explicit ULX_dev_scm(const ULX_scm_config& config)
      : ULX_device{&ULX_dev_scm_dispatch.common, config.base, ulmex::scm::kWindowSize},
        config(config) {}

  ULX_scm_config config;
  uint64_t stop_timeout_ticks = 0;

  ULX_thread_mutex power_mutex;
  uint32_t _wake_count = 0;  // powered channels
  bool idle = true;

  ULX_scm_error_callback error_callback = nullptr;
  void* error_user = nullptr;

  ULX_scm_channel_state** channels = nullptr;  // each null until first powered
  uint64_t scratch_address = 0;                // physical; where recovery points a stuck channel
};

inline ULX_scm_channel_state* ULX_scm_channel(ULX_device* scm, uint32_t channel) {
  return static_cast<ULX_dev_scm*>(scm)->channels[channel];
}
