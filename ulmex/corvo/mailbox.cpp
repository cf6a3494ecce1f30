#include "ulmex/corvo/mailbox.h"

#include <utility>

#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/mbi/context.h"
#include "ulmex/mbi/endpoint.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::mailbox;

constexpr base::Register32 kDoorbell{0};

ULX_dev_mailbox128* as_mailbox(void* device) { return static_cast<ULX_dev_mailbox128*>(device); }

/// Only the plain mailbox has its mask and enable bits on this side; an indexed one leaves them to
/// the host.
bool is_plain(const ULX_dev_mailbox128* mailbox) { return mailbox->index == 0; }

uint32_t read_status(const ULX_dev_mailbox128* mailbox) {
  return mailbox->registers().Read(Status(mailbox->fifo));
}

ULX_status attach_line(ULX_dev_mailbox128* mailbox, uint32_t line, ULX_interrupt_handler handler,
                       void* argument) {
  return ulx_icu_methods(mailbox->icu).attach(mailbox->icu, line, handler, argument);
}

void enable_line(ULX_dev_mailbox128* mailbox, uint32_t line, bool on) {
  ulx_icu_methods(mailbox->icu).enable(mailbox->icu, line, on);
}

void mask_interrupts(ULX_dev_mailbox128* mailbox) {
  if (is_plain(mailbox)) {
    mailbox->registers().Write(kMaskSet, mailbox->empty_interrupt | mailbox->data_interrupt);
  }
}

void interrupt_when_empty(ULX_dev_mailbox128* mailbox) {
  mailbox->registers().Write(kMaskClear, mailbox->empty_interrupt);
  enable_line(mailbox, mailbox->lines.empty, true);
}

ULX_mailbox_entry pop(ULX_dev_mailbox128* mailbox) {
  const base::Register64 port = Pop(mailbox->fifo);
  const uint64_t payload = mailbox->registers().Read(port[0]);
  const uint64_t descriptor = mailbox->registers().Read(port[1]);
  mailbox->touched = true;
  return {payload, descriptor};
}

bool try_push(ULX_dev_mailbox128* mailbox, const ULX_mailbox_entry& entry) {
  ULX_interrupt_guard masked;
  mailbox->touched = true;
  if ((read_status(mailbox) & kFull) != 0) {
    return false;
  }
  const base::Register64 port = Push(mailbox->fifo);
  mailbox->registers().Write(port[0], entry.payload);
  mailbox->registers().Write(port[1], base::Low32(entry.descriptor));
  return true;
}

// Interrupt handlers.

void on_empty(void* device) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  mailbox->registers().Write(kMaskSet, mailbox->empty_interrupt);
  enable_line(mailbox, mailbox->lines.empty, false);
  ULX_semaphore_signal(&mailbox->room);
  if (auto* on_room = std::exchange(mailbox->on_room, nullptr)) {
    on_room();
  }
}

void on_ap_line(void* device) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  enable_line(mailbox, mailbox->lines.ap, false);
  ULX_semaphore_signal(&mailbox->room);
}

void check_errors(ULX_dev_mailbox128* mailbox, const char* name) {
  const uint32_t status = read_status(mailbox);
  if ((status & (kOverflow | kUnderflow)) != 0) {
    mailbox->rdi_mapped = false;  // keeps the crash log away from it
    ULX_abort("Mbox:%s (h=%p %x=%x)", name, mailbox, base::Low32(Status(mailbox->fifo).offset),
              status);
  }
}

void on_overflow(void* device) { check_errors(as_mailbox(device), "overflow"); }
void on_underflow(void* device) { check_errors(as_mailbox(device), "underflow"); }

// Start and stop.

/// In the sleep set the host sets its side up afresh.
bool must_keep_ap_registers(const ULX_dev_mailbox128* mailbox, uint32_t state) {
  return !ulx_power_state_loses_buffers(state) &&
         !ulx_power_state_is_retained_by(state, mailbox->retention != 0);
}

void keep_ap_registers(void* device, uint32_t from, uint32_t to) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  const base::RegisterBlock ap = mailbox->ap_instance.registers();
  if (to < from && must_keep_ap_registers(mailbox, to)) {
    mailbox->saved_ap_mask = ap.Read(kMaskSet);
    mailbox->saved_ap_status = ap.Read(Status(mailbox->fifo));
  } else if (to > from && must_keep_ap_registers(mailbox, from)) {
    ap.Write(kMaskSet, mailbox->saved_ap_mask);
    ap.Write(kMaskClear, ~mailbox->saved_ap_mask);
    ap.Write(Status(mailbox->fifo), mailbox->saved_ap_status);
  }
}

ULX_status map_windows(ULX_dev_mailbox128* mailbox) {
  if (!mailbox->rdi_mapped && mailbox->wrapper_v2 && !is_plain(mailbox)) {
    mailbox->base += kWindowSize * (1 + mailbox->index);
  }
  mailbox->size = kWindowSize;
  mailbox->ap_instance.size = kWindowSize;
  ULX_status status = ULX_dev_map_registers(mailbox);
  if (ULX_ST_IS_SUCCESS(status) && !is_plain(mailbox) && mailbox->lines.ap == 0) {
    status = ULX_dev_map_registers(&mailbox->doorbell);
  }
  if (ULX_ST_IS_SUCCESS(status) && mailbox->ap_instance.base != 0) {
    status = ULX_dev_map_registers(&mailbox->ap_instance);
  }
  return status;
}

void choose_fifo(ULX_dev_mailbox128* mailbox) {
  if (mailbox->xmt_only) {
    mailbox->fifo = kOutbox;
    mailbox->empty_interrupt = kOutboxEmptyInterrupt;
    mailbox->data_interrupt = kOutboxDataInterrupt;
  } else if (is_plain(mailbox)) {
    mailbox->fifo = kInbox;
    mailbox->empty_interrupt = kInboxEmptyInterrupt;
    mailbox->data_interrupt = kInboxDataInterrupt;
  } else {
    mailbox->fifo = kOutbox + mailbox->index;
    mailbox->empty_interrupt = IndexedEmptyInterrupt(mailbox->index);
    mailbox->data_interrupt = IndexedDataInterrupt(mailbox->index);
  }
}

ULX_status attach_handlers(ULX_dev_mailbox128* mailbox) {
  const ULX_mailbox_lines& lines = mailbox->lines;
  const struct {
    uint32_t line;
    ULX_interrupt_handler handler;
    bool enabled;
  } handlers[] = {
      {lines.empty, on_empty, false},
      {lines.overflow, on_overflow, true},
      {lines.underflow, on_underflow, true},
      {lines.ap, on_ap_line, false},
  };
  for (const auto& [line, handler, enabled] : handlers) {
    if (line == 0) {
      continue;
    }
    if (const ULX_status status = attach_line(mailbox, line, handler, mailbox);
        ULX_ST_IS_ERROR(status)) {
      return status;
    }
    if (enabled) {
      enable_line(mailbox, line, true);
    }
  }
  return lines.ap == 0 ? ULX_ST_OK
                       : ulx_icu_methods(mailbox->icu)
                             .configure(mailbox->icu, lines.ap, ULX_INTERRUPT_SOFTWARE);
}

ULX_status start(ULX_dev_mailbox128* mailbox) {
  if (const ULX_status status = map_windows(mailbox); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  choose_fifo(mailbox);
  if (mailbox->ap_instance.base != 0 && is_plain(mailbox) && !mailbox->follows_power) {
    mailbox->follows_power =
        ULX_ST_IS_SUCCESS(ULX_power_register_callback(keep_ap_registers, mailbox));
  }
  if (mailbox->icu == nullptr) {
    mailbox->icu = ulx_interrupt_controller;
  }
  mask_interrupts(mailbox);
  const ULX_status status = attach_handlers(mailbox);
  if (mailbox->on_room != nullptr) {
    interrupt_when_empty(mailbox);  // somebody has been waiting since before the restart
  }
  ULX_semaphore_signal(&mailbox->room);
  return status;
}

ULX_status set_receive_callback(ULX_device* device, ULX_interrupt_handler callback,
                                void* argument) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  const ULX_status status = attach_line(mailbox, mailbox->lines.data, callback, argument);
  enable_line(mailbox, mailbox->lines.data, callback != nullptr && ULX_ST_IS_SUCCESS(status));
  return status;
}

ULX_status stop(ULX_dev_mailbox128* mailbox) {
  mask_interrupts(mailbox);
  return set_receive_callback(mailbox, nullptr, nullptr);
}

// Moving entries.

ULX_status send(ULX_device* device, const ULX_mailbox_entry& entry, uint32_t timeout) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  if (!mailbox->rdi_mapped) {
    return ULX_ST_NO_THREAD;
  }
  for (int64_t remaining = timeout; !try_push(mailbox, entry);) {
    if (timeout == ULX_MBI_NO_WAIT) {
      return ULX_ST_FULL;
    }
    if (remaining < 1) {
      return ULX_ST_TIMEOUT;
    }
    interrupt_when_empty(mailbox);
    if (timeout == ULX_MBI_WAIT_FOREVER) {
      ULX_semaphore_wait(&mailbox->room);
      continue;
    }
    const int64_t start = ULX_timebase_get_time();
    if (const ULX_status status = ULX_semaphore_wait_timeout(&mailbox->room, remaining);
        ULX_ST_IS_ERROR(status)) {
      return status;
    }
    remaining -= ULX_timebase_get_time() - start;
  }
  // Passes the news of room on to the next sender.
  if (ulx_context_may_wake()) {
    ULX_semaphore_signal(&mailbox->room);
  }
  return ULX_ST_OK;
}

/// Tells the host of an indexed mailbox that it has been emptied.
ULX_status report_empty(ULX_dev_mailbox128* mailbox) {
  if (!is_plain(mailbox) && mailbox->lines.ap == 0) {
    mailbox->doorbell.registers().Write(kDoorbell, base::Bit(mailbox->doorbell_bit));
  }
  return ULX_ST_NO_MEMORY;
}

ULX_status check_receiver(const ULX_dev_mailbox128* instance) {
  ULX_ASSERT(!instance->xmt_only);
  if (instance->xmt_only) {
    return ULX_ST_NOT_SUPPORTED;
  }
  return instance->rdi_mapped ? ULX_ST_OK : ULX_ST_NO_THREAD;
}

ULX_status receive(ULX_device* device, ULX_mailbox_entry* entry) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  if (const ULX_status status = check_receiver(mailbox); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_interrupt_guard masked;
  if ((read_status(mailbox) & kEmpty) != 0) {
    *entry = {};
    return report_empty(mailbox);
  }
  *entry = pop(mailbox);
  return ULX_ST_OK;
}

ULX_status receive_many(ULX_device* device, ULX_mailbox_entry* entries, size_t* count) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  const size_t capacity = std::exchange(*count, 0);
  if (const ULX_status status = check_receiver(mailbox); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_interrupt_guard masked;
  // Only a single receive tells the host that it found the mailbox empty.
  if ((read_status(mailbox) & kEmpty) != 0) {
    return ULX_ST_NO_MEMORY;
  }
  if (capacity == 0) {
    return ULX_ST_FULL;
  }
  bool more = true;
  for (; more && *count < capacity; ++*count) {
    entries[*count] = pop(mailbox);
    more = kEntriesBehind.Get(entries[*count].descriptor) != 0;
  }
  return more ? ULX_MAILBOX_MORE : ULX_ST_OK;
}

void drain(ULX_dev_mailbox128* mailbox) {
  ULX_interrupt_guard masked;
  const uint32_t status = read_status(mailbox);
  if ((status & kEmpty) != 0) {
    return;
  }
  mailbox->registers().Write(Status(mailbox->fifo), kEnabled);
  while ((read_status(mailbox) & kEmpty) == 0) {
    pop(mailbox);
  }
  mailbox->registers().Write(Status(mailbox->fifo), status & kEnabled);
}

// Control.

ULX_status read_register(const ULX_dev_mailbox128* mailbox, uintptr_t which, uint32_t* value) {
  *value = 0;
  if (!mailbox->rdi_mapped || mailbox->suspended || (mailbox->wrapper_v2 && !mailbox->touched)) {
    return ULX_ST_NOT_READY;
  }
  switch (which) {
    case ULX_MAILBOX_STATUS:
      *value = read_status(mailbox);
      return ULX_ST_OK;
    case ULX_MAILBOX_MASK:
      *value = mailbox->registers().Read(kMaskSet);
      return ULX_ST_OK;
    case ULX_MAILBOX_AP_STATUS:
      if (!mailbox->ap_instance.rdi_mapped) {
        return ULX_ST_NO_THREAD;
      }
      *value = mailbox->ap_instance.registers().Read(Status(mailbox->fifo));
      return ULX_ST_OK;
    default:
      return ULX_ST_INVALID_PARAMETER;
  }
}

void set_enabled(ULX_dev_mailbox128* mailbox, bool on) {
  if (is_plain(mailbox)) {
    mailbox->registers().Write(Status(mailbox->fifo), on ? kEnabled : 0);
  }
}

ULX_status mailbox_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_mailbox128* mailbox = as_mailbox(device);
  const base::Register32 mask_register = argument != 0 ? kMaskClear : kMaskSet;
  switch (operation) {
    case ULX_DEV_INIT:
      return start(mailbox);
    case ULX_DEV_STOP:
      return stop(mailbox);
    case ULX_DEV_RESET:
      stop(mailbox);
      set_enabled(mailbox, false);
      return start(mailbox);
    case ULX_DEV_IDLE:
    case ULX_DEV_WAKE:
      mailbox->suspended = operation == ULX_DEV_IDLE;
      return ULX_ST_OK;
    case ULX_MAILBOX_READ_REGISTER:
      return read_register(mailbox, argument, static_cast<uint32_t*>(out));
    case ULX_MAILBOX_ENABLE:
      set_enabled(mailbox, argument != 0);
      return ULX_ST_OK;
    case ULX_MAILBOX_ENABLE_DATA_INTERRUPT:
      if (is_plain(mailbox)) {
        mailbox->registers().Write(mask_register, mailbox->data_interrupt);
      }
      return ULX_ST_OK;
    case ULX_MAILBOX_DRAIN:
      drain(mailbox);
      return ULX_ST_OK;
    case ULX_MAILBOX_GET_KIND:
      *static_cast<uint32_t*>(out) = mailbox->kind;
      return ULX_ST_OK;
    case ULX_MAILBOX_ENABLE_AP_DOORBELL:
      if (!mailbox->ap_instance.rdi_mapped) {
        return ULX_ST_INVALID_PARAMETER;
      }
      mailbox->ap_instance.registers().Write(mask_register, mailbox->data_interrupt);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_mailbox_methods>(device, operation, argument, out);
  }
}

ULX_status refuse_transfer(ULX_device*, uint32_t, void*, size_t*) { return ULX_ST_FAILED; }

}  // namespace

bool ulx_mailbox_has_room(ULX_dev_mailbox128* mailbox, void (*on_room)()) {
  if ((read_status(mailbox) & kFull) == 0) {
    return true;
  }
  mailbox->on_room = on_room;
  interrupt_when_empty(mailbox);
  return false;
}

ULX_METHOD_TABLE ULX_mailbox_methods ULX_dev_mailbox128_dispatch{
    .common = {.control = mailbox_control, .transfer = refuse_transfer},
    .set_receive_callback = set_receive_callback,
    .send = send,
    .receive = receive,
    .receive_many = receive_many,
};

constinit ULX_dev_mailbox128 ULX_dev_wrapper_inbox{
    {&ULX_dev_mailbox128_dispatch.common},
    {kInboxDataLine, kInboxEmptyLine, kInboxOverflowLine, kInboxUnderflowLine},
    /*xmt_only=*/false};

constinit ULX_dev_mailbox128 ULX_dev_wrapper_outbox{
    {&ULX_dev_mailbox128_dispatch.common},
    {kOutboxDataLine, kOutboxEmptyLine, kOutboxOverflowLine, kOutboxUnderflowLine},
    /*xmt_only=*/true};
