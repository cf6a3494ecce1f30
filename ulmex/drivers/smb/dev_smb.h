// An SMBus controller. It runs the protocol's transactions itself, or serves a bus sequencer as its
// engine, in which case the sequencer gets its errors.
//
// The transactions block, and are for threads. `address` is the 7-bit address shifted left by one.
// They answer ULX_ST_INVALID_PARAMETER (too long; the bus is not touched), ULX_ST_NOT_READY (no
// power), ULX_ST_NOT_FOUND (no acknowledge), ULX_ST_IO_ERROR, ULX_ST_TIMEOUT or
// ULX_ST_BAD_CHECKSUM.
#pragma once

#include "ulmex/drivers/pmgr/dev_pmgr.h"
#include "ulmex/drivers/smb/smb_registers.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/semaphore.h"

enum ULX_smb_operation : uint32_t {
  ULX_SMB_SET_DIVIDER = 20,
  ULX_SMB_SET_ERROR_CALLBACK = 21,  // argument: the callback, or null; out: its user word
};

/// Runs in interrupt context.
using ULX_smb_error_callback = void (*)(void* user, ULX_status status);

/// The first byte is the command.
ULX_status ULX_smb_write(ULX_device* smb, uint8_t address, const uint8_t* bytes, size_t count);
ULX_status ULX_smb_receive(ULX_device* smb, uint8_t address, uint8_t* buffer, size_t length);
ULX_status ULX_smb_write_command(ULX_device* smb, uint8_t address, uint8_t command,
                                 const uint8_t* data, size_t length);
ULX_status ULX_smb_read_data(ULX_device* smb, uint8_t address, uint8_t command, uint8_t* buffer,
                             size_t length);
ULX_status ULX_smb_quick(ULX_device* smb, uint8_t address, bool read);
ULX_status ULX_smb_read_command(ULX_device* smb, uint8_t address, uint8_t command, uint8_t* buffer,
                                size_t length);
ULX_status ULX_smb_write_read(ULX_device* smb, uint8_t address, const uint8_t* data,
                              size_t data_length, uint8_t* buffer, size_t length);
/// `length` holds the room, and afterwards the block's size. ULX_ST_BUFFER_TOO_SMALL stores
/// nothing.
ULX_status ULX_smb_block_read(ULX_device* smb, uint8_t address, uint8_t command, uint8_t* buffer,
                              size_t* length);
ULX_status ULX_smb_block_write(ULX_device* smb, uint8_t address, uint8_t command,
                               const uint8_t* data, size_t length);
ULX_status ULX_smb_process_call(ULX_device* smb, uint8_t address, uint8_t command, uint16_t word,
                                uint8_t reply[2]);
ULX_status ULX_smb_block_process_call(ULX_device* smb, uint8_t address, uint8_t command,
                                      const uint8_t* data, size_t data_length, uint8_t* buffer,
                                      size_t* length);
ULX_status ULX_smb_get_status_bits(ULX_device* smb, uint8_t* first, uint8_t* second);

using ULX_smb_methods =
    ULX_driver_methods<ULX_smb_write, ULX_smb_receive, ULX_smb_write_command, ULX_smb_read_data,
                       ULX_smb_quick, ULX_smb_read_command, ULX_smb_write_read, ULX_smb_block_read,
                       ULX_smb_block_write, ULX_smb_process_call, ULX_smb_block_process_call,
                       ULX_smb_get_status_bits, nullptr>;
extern const ULX_smb_methods ULX_dev_smb_dispatch;

struct ULX_smb_config {
  uint64_t base;
  uint32_t line;
  uint32_t divider;                           // not 0
  uint32_t timing[ulmex::smb::kTimingWords];  // none 0
  ULX_pmgr_domain power = {};
  bool gate_on_demand = false;    // power the block around each transfer
  uint64_t timeout_us = 0;        // 0: no limit
  uint64_t poll_interval_us = 0;  // 0: wait for the interrupt
  bool packet_error_checking = false;
  bool reset_on_error = false;
  uint32_t max_read_length = 0;  // this and the next: 0 means 128
  uint32_t max_write_length = 0;
  const char* name = nullptr;
  ULX_device* interrupt_controller = nullptr;  // null: the system's
};

struct ULX_dev_smb : ULX_device {
  constexpr explicit ULX_dev_smb(const ULX_smb_config& config)
      : ULX_device{&ULX_dev_smb_dispatch.common, config.base, ulmex::smb::kWindowSize},
        config(config) {}

  ULX_smb_config config;
  ULX_lock bus_lock;
  ULX_semaphore done;
  uint32_t power_count = 0;
  uint32_t last_interrupt_status = 0;
  uint32_t last_transfer_status = 0;

  ULX_smb_error_callback error_callback = nullptr;
  void* error_user = nullptr;
  bool armed = false;  // interrupts go to the callback

  // A block read, whose length the interrupt handler learns from its first byte.
  volatile bool awaits_count = false;
  volatile uint32_t block_length = 0;
  uint32_t saved_interrupt_enable = 0;
};

/// The payload of the crash-log section 'Csmb'.
struct ULX_smb_crash_record {
  char name[16];
  uint32_t interrupt_status;
  uint32_t transfer_status;
  uint32_t bus_state;
  uint32_t interrupt_enable;
};
static_assert(sizeof(ULX_smb_crash_record) == 32);
