// One FIFO of the wrapper's mailbox. The endpoint layer (mbi/endpoint.h) is its only user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/abi/wrapper_registers.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/semaphore.h"

enum : uint32_t {
  ULX_MAILBOX_READ_REGISTER = 10,  // the argument is a ULX_mailbox_register; `out` is a uint32_t
  ULX_MAILBOX_ENABLE = 20,
  ULX_MAILBOX_ENABLE_DATA_INTERRUPT = 21,
  ULX_MAILBOX_DRAIN = 22,
  ULX_MAILBOX_GET_KIND = 23,  // `out` is a uint32_t
  ULX_MAILBOX_ENABLE_AP_DOORBELL = 24,
};

enum ULX_mailbox_register : uint32_t {
  ULX_MAILBOX_STATUS = 1,
  ULX_MAILBOX_MASK = 2,
  ULX_MAILBOX_AP_STATUS = 3,
};

/// How the endpoint's number travels: in the payload's top byte, or in the descriptor.
enum ULX_mailbox_kind : uint32_t {
  ULX_MAILBOX_KIND_64 = 1,
  ULX_MAILBOX_KIND_64_V2 = 2,
  ULX_MAILBOX_KIND_64_SPLIT = 18,
  ULX_MAILBOX_KIND_128 = 256,
  ULX_MAILBOX_KIND_128_V2 = 512,
};

struct ULX_mailbox_entry {
  uint64_t payload;
  uint64_t descriptor;
};

/// From `receive_many`: the FIFO holds more.
inline constexpr ULX_status ULX_MAILBOX_MORE = 1;

struct ULX_mailbox_methods {
  ULX_device_methods common = {};
  /// Called in interrupt context when the FIFO has data. Null turns that off.
  ULX_method<ULX_status(ULX_device*, ULX_interrupt_handler callback, void* argument)>
      set_receive_callback = {};
  /// The timeout is in microseconds, as for ULX_mbi_endpoint_send_msg.
  ULX_method<ULX_status(ULX_device*, const ULX_mailbox_entry& entry, uint32_t timeout)> send = {};
  ULX_unused_method unused[3] = {};
  /// Both answer ULX_ST_NO_MEMORY for an empty FIFO.
  ULX_method<ULX_status(ULX_device*, ULX_mailbox_entry* entry)> receive = {};
  ULX_method<ULX_status(ULX_device*, ULX_mailbox_entry* entries, size_t* count)> receive_many = {};
};
extern const ULX_mailbox_methods ULX_dev_mailbox128_dispatch;

struct ULX_mailbox_lines {
  uint32_t data;
  uint32_t empty;
  uint32_t overflow;
  uint32_t underflow;
  uint32_t ap = 0;  // 0 for none
};

struct ULX_dev_mailbox128 : ULX_device {
  ULX_mailbox_lines lines = {};
  bool xmt_only = false;
  ULX_device* icu = nullptr;  // null for the wrapper's
  ULX_device doorbell = {};   // tells the host of room in an indexed mailbox without an AP line
  uint32_t doorbell_bit = 0;
  ULX_device ap_instance = {};  // the host's view, which this side keeps across power states
  uint32_t kind = ULX_MAILBOX_KIND_128;
  bool wrapper_v2 = false;
  uint32_t index = 0;  // 0 for the plain mailbox
  /// The core's, as ulx_arch_retention_capability gives it; the platform copies it in. It decides
  /// which power states keep the host's side of the mailbox without help.
  uint8_t retention = 0;

  // Set by start.
  uint32_t fifo = 0;
  uint32_t empty_interrupt = 0;
  uint32_t data_interrupt = 0;

  bool touched = false;  // a v2 wrapper's registers may not be read before their first use
  bool suspended = false;
  bool follows_power = false;
  ULX_semaphore room = {};
  void (*on_room)() = nullptr;
  uint32_t saved_ap_mask = 0;
  uint32_t saved_ap_status = 0;
};

extern ULX_dev_mailbox128 ULX_dev_wrapper_inbox;
extern ULX_dev_mailbox128 ULX_dev_wrapper_outbox;
inline constexpr ULX_dev_mailbox128* ULX_DEV_WRAPPER_INBOX = &ULX_dev_wrapper_inbox;
inline constexpr ULX_dev_mailbox128* ULX_DEV_WRAPPER_OUTBOX = &ULX_dev_wrapper_outbox;

/// When the FIFO is full, returns false and has `on_room` called once after it has drained.
bool ulx_mailbox_has_room(ULX_dev_mailbox128* mailbox, void (*on_room)());
