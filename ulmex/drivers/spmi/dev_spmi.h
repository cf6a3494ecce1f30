// The master of an SPMI bus, and the controller of the interrupts that its block collects.
//
// Commands block and are for threads; with interrupts masked they poll. They answer
// ULX_ST_NOT_READY (not acknowledged), ULX_ST_BAD_CHECKSUM (the data is stored all the same),
// ULX_ST_TIMEOUT or ULX_ST_IO_ERROR. A queue that misbehaves otherwise stops the firmware.
#pragma once

#include "ulmex/drivers/method_table.h"
#include "ulmex/drivers/spmi/spmi_registers.h"
#include "ulmex/kernel/hashmap.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/semaphore.h"

enum ULX_spmi_operation : uint32_t {
  ULX_SPMI_RESET_QUEUE = 20,
  ULX_SPMI_SET_ERROR_FLAG = 21,  // bit 0 of the argument: whether a crash log gets 'Chex'
};

/// From a posted write while the one before is still under way. Nothing was sent.
inline constexpr ULX_status ULX_SPMI_POSTED_BUSY = 4;

// Vectors: 0 to 255 are the slaves'; the block's own are ULX_SPMI_OWN_VECTOR | position.
inline constexpr uint32_t ULX_SPMI_OWN_VECTOR = 0x10000;
inline constexpr uint32_t ULX_SPMI_DONE_VECTOR = 0x100c0;
inline constexpr uint32_t ULX_SPMI_NOVECTOR = 0xffffffff;

ULX_status ULX_spmi_ext_write(ULX_device* spmi, uint8_t slave, uint16_t address, const void* data,
                              size_t count, bool priority);
ULX_status ULX_spmi_ext_read(ULX_device* spmi, uint8_t slave, uint16_t address, void* buffer,
                             size_t count, bool priority);
ULX_status ULX_spmi_ext_write_long(ULX_device* spmi, uint8_t slave, uint16_t address,
                                   const void* data, size_t count, bool priority);
ULX_status ULX_spmi_ext_read_long(ULX_device* spmi, uint8_t slave, uint16_t address, void* buffer,
                                  size_t count, bool priority);
/// `data` has seven bits.
ULX_status ULX_spmi_reg0_write(ULX_device* spmi, uint8_t slave, uint8_t data, bool priority);
ULX_status ULX_spmi_wakeup(ULX_device* spmi, uint8_t slave, bool priority);
ULX_status ULX_spmi_reg_write(ULX_device* spmi, uint8_t slave, uint16_t address, uint8_t data,
                              bool priority);
ULX_status ULX_spmi_reg_read(ULX_device* spmi, uint8_t slave, uint16_t address, uint8_t* data,
                             bool priority);
/// One of the block's own registers.
ULX_status ULX_spmi_read_register(ULX_device* spmi, uint32_t index, uint32_t* value);

/// For the slots of bus commands that need no action here, and of those that this block lacks.
ULX_status ulx_spmi_accept(ULX_device* spmi);
ULX_status ulx_spmi_refuse(ULX_device* spmi);

using ULX_spmi_methods =
    ULX_driver_methods<ulx_spmi_accept, ulx_spmi_accept, ulx_spmi_refuse, ulx_spmi_refuse,
                       ULX_spmi_ext_write, ULX_spmi_ext_read, ULX_spmi_ext_write_long,
                       ULX_spmi_ext_read_long, ULX_spmi_reg0_write, ulx_spmi_refuse,
                       ulx_spmi_refuse, ulx_spmi_refuse, ULX_spmi_wakeup, ulx_spmi_refuse,
                       ULX_spmi_reg_write, ULX_spmi_reg_read, ULX_spmi_read_register>;
extern const ULX_spmi_methods ULX_dev_spmi_dispatch;

// The methods of `ULX_dev_spmi::icu`. Attaching is for threads; the rest may be used anywhere.
ULX_status ULX_spmi_icu_dispatch(ULX_device* icu, uint32_t vector);
uint32_t ULX_spmi_icu_get_pending(ULX_device* icu);
bool ULX_spmi_icu_set_enable(ULX_device* icu, uint32_t vector, bool on);
ULX_status ULX_spmi_icu_attach(ULX_device* icu, uint32_t vector, ULX_interrupt_handler handler,
                               void* user);
ULX_status ULX_spmi_icu_clear(ULX_device* icu, uint32_t vector);
bool ULX_spmi_icu_is_pending(ULX_device* icu, uint32_t vector);

using ULX_spmi_icu_methods =
    ULX_driver_methods<ULX_spmi_icu_dispatch, ULX_spmi_icu_get_pending, ULX_spmi_icu_set_enable,
                       nullptr, ULX_spmi_icu_attach, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, ULX_spmi_icu_clear, nullptr, ULX_spmi_icu_is_pending>;
extern const ULX_spmi_icu_methods ULX_dev_spmi_icu_dispatch;

enum ULX_spmi_flags : uint8_t {
  ULX_SPMI_POLL = 1 << 0,
  ULX_SPMI_POSTED_WRITES = 1 << 1,
  ULX_SPMI_RESET_ON_TIMEOUT = 1 << 2,  // instead of stopping the firmware
  ULX_SPMI_ERROR_SEEN = 1 << 3,
  ULX_SPMI_CRASHLOG_MARK = 1 << 4,
  ULX_SPMI_RESET_ON_MISMATCH = 1 << 5,  // likewise
  ULX_SPMI_PREMAPPED = 1 << 6,
};

struct ULX_spmi_config {
  uint64_t base;
  size_t size;
  uint32_t line;  // 0: the image serves it
  ulmex::spmi::Queue queue;
  uint64_t timeout_us = 0;  // 0: no limit
  uint8_t flags = 0;
  /// No statistics and no crash-log section; a mismatch is always fatal and a time-out never.
  bool lean = false;
  uint32_t request_history_words = 0;
  uint32_t response_history_words = 0;
  ULX_device* parent_controller = nullptr;  // null: the system's
  // Null for plain accesses.
  void (*read_register)(ULX_device*, uint32_t offset, uint32_t* value) = nullptr;
  void (*write_register)(ULX_device*, uint32_t offset, uint32_t value) = nullptr;
};

struct ULX_dev_spmi;

struct ULX_dev_spmi_icu : ULX_device {
  ULX_dev_spmi* owner = nullptr;
  ulx_hashmap handlers = {};
  uint32_t current_vector = ULX_SPMI_NOVECTOR;
};

struct ULX_dev_spmi : ULX_device {
  /// The latest words through a FIFO, for a debugger.
  struct History {
    void append(uint32_t word);

    uint32_t* words = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;
    uint32_t next = 0;
  };

  struct Statistics {
    uint32_t batches;
    uint32_t mismatches;
    uint32_t empty_responses;
    uint32_t timeouts;
    uint32_t check_errors;
  };

  constexpr explicit ULX_dev_spmi(const ULX_spmi_config& config)
      : ULX_device{&ULX_dev_spmi_dispatch.common, config.base, config.size}, config(config) {}

  bool has(ULX_spmi_flags flag) const { return (config.flags & flag) != 0; }
  uint32_t read(base::Register32 reg);
  void write(base::Register32 reg, uint32_t value);

  ULX_spmi_config config;
  ULX_dev_spmi_icu icu = {{&ULX_dev_spmi_icu_dispatch.common}};
  ULX_lock bus_lock;
  ULX_semaphore done;
  uint32_t posted_commands = 0;  // whose responses are unread
  History requests;
  History responses;
  Statistics statistics = {};
  uint32_t* enabledInterrupts = nullptr;  // the banks' masks, across a power state
};

/// The payload of the crash-log section 'Chex'.
struct ULX_spmi_crash_record {
  char tag[8];
  uint32_t queue;
  uint32_t batches;
  uint32_t mismatches;
  uint32_t empty_responses;
  uint32_t queue_state;
  uint32_t queue_status;  // bit 0 is ULX_SPMI_CRASHLOG_MARK
  uint32_t request_fifo[64];
  uint32_t response_fifo[64];
  uint32_t bus_state;
  uint32_t bus_fifo[64];
  uint32_t counters[25];
};
static_assert(sizeof(ULX_spmi_crash_record) == 904);
