// The framework's mailbox and its recursive lock on Ulmex. Durations are microseconds.

#pragma once

#include <cstdint>

#include "ulmex/kernel/fifo.h"
#include "ulmex/kernel/lock.h"

namespace vrm {

/// Begins every message.
struct os_mailbox_message {
  ULX_semaphore* reply;  // null when nobody waits, or waits any longer
  bool queued;           // the last send got it into the queue
};

struct os_mailbox_queue {
  ULX_queue addresses;
  ULX_semaphore* notify;  // signalled for as long as messages are waiting
};

ULX_status os_mailbox_queue_init(os_mailbox_queue* queue, uint32_t depth);
ULX_status os_mailbox_queue_destroy(os_mailbox_queue* queue);
void os_mailbox_defsema(os_mailbox_queue* queue, ULX_semaphore* semaphore);

/// Does not wait, so it is safe in an interrupt handler; ULX_ST_FULL without room. `reply` may be
/// null.
ULX_status os_mailbox_queue_send(os_mailbox_queue* queue, ULX_semaphore* reply,
                                 os_mailbox_message* message);
/// These wait for room and then for the acknowledgement. After a time-out that no longer signals
/// `reply`.
ULX_status os_mailbox_queue_sendw(os_mailbox_queue* queue, os_mailbox_message* message,
                                  ULX_semaphore* reply);
ULX_status os_mailbox_queue_sendt(os_mailbox_queue* queue, os_mailbox_message* message,
                                  ULX_semaphore* reply, int64_t duration);

/// ULX_ST_EMPTY without a message; the second waits for one.
ULX_status os_mailbox_queue_receive(os_mailbox_queue* queue, os_mailbox_message** out);
ULX_status os_mailbox_queue_receivew(os_mailbox_queue* queue, os_mailbox_message** out);
void os_mailbox_ack(os_mailbox_message* message);

/// A zero-filled one is free.
struct os_mutex {
  ULX_lock lock;
  uint64_t recursion;  // locks beyond the first; only the owner touches it
};

/// The status of the kernel's call: ULX_ST_ALREADY_OWNED is a success.
ULX_status os_lock_recursive(os_mutex* mutex);
ULX_status os_trylock_recursive(os_mutex* mutex);
/// Does nothing unless the caller owns it.
void os_unlock_recursive(os_mutex* mutex);

}  // namespace vrm
