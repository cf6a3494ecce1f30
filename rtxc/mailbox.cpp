// Mailboxes: lists of the senders' own messages.

#include "rtxc/kernel.h"

namespace rtxc {
namespace {

// Links the message behind those of equal or smaller priority number: a new 3 goes after 1, 3 and
// before 5. The kernel's fields are overwritten whole, `next` among them, so a message must not be
// in any mailbox when it is posted.
void Post(MBOX id, RTXCMSG* message, PRIORITY priority, SEMA semaphore, Task* sender) {
  Mailbox& mailbox = kernel.mailboxes[id];
  RTXCMSG** link = &mailbox.head;
  while (*link != nullptr && (*link)->priority <= priority) {
    link = &(*link)->next;
  }
  *message = {.next = *link, .sender = sender, .semaphore = semaphore, .priority = priority};
  *link = message;
}

}  // namespace

// A message does not record its mailbox, so all of them are searched. Nothing happens when it is
// in none, as after KS_receive has taken it.
void WithdrawMessage(RTXCMSG* message) {
  for (Mailbox& mailbox : kernel.mailboxes) {
    for (RTXCMSG** link = &mailbox.head; *link != nullptr; link = &(*link)->next) {
      if (*link == message) {
        *link = message->next;
        return;
      }
    }
  }
}

}  // namespace rtxc

using namespace rtxc;

void KS_defmboxsema(MBOX id, SEMA semaphore) {
  IrqMask mask;
  Mailbox& mailbox = kernel.mailboxes[id];
  mailbox.semaphore = semaphore;
  // Messages posted before the semaphore was named would otherwise go unannounced.
  if (mailbox.head != nullptr) {
    KS_signal(semaphore);
  }
}

void KS_send(MBOX id, RTXCMSG* message, PRIORITY priority, SEMA semaphore) {
  IrqMask mask;
  Post(id, message, priority, semaphore, nullptr);
  Signal(kernel.mailboxes[id].semaphore);
  Reschedule();
}

KSRC KS_sendt(MBOX id, RTXCMSG* message, PRIORITY priority, SEMA /*semaphore*/, TICKS ticks) {
  IrqMask mask;
  if (!MayWait(ticks)) {
    // The message is posted even so, without a sender or a semaphore, so its acknowledgement wakes
    // nobody. RC_TIMEOUT here means not waited for, rather than not sent.
    KS_send(id, message, priority, 0);
    return RC_TIMEOUT;
  }
  // The sender must be waiting before the receiver can run.
  Task* self = kernel.running;
  Post(id, message, priority, 0, self);
  self->waitingOn.message = message;
  Block(self, TASK_ACK_WAIT);
  // A negative count, such as kWithoutLimit, starts no alarm: only the acknowledgement or some
  // other end of the wait brings the task back.
  if (ticks > 0) {
    StartTimeout(self, ticks);
  }
  Signal(kernel.mailboxes[id].semaphore);
  Reschedule();
  // Read only once the task runs again; KS_ack sets it to RC_GOOD through EndWait.
  return static_cast<KSRC>(self->outcome);
}

KSRC KS_sendw(MBOX id, RTXCMSG* message, PRIORITY priority, SEMA semaphore) {
  return KS_sendt(id, message, priority, semaphore, kWithoutLimit);
}

RTXCMSG* KS_receive(MBOX id) {
  IrqMask mask;
  Mailbox& mailbox = kernel.mailboxes[id];
  RTXCMSG* message = mailbox.head;
  if (message == nullptr) {
    return nullptr;
  }
  mailbox.head = message->next;
  // The semaphore is binary, so three sends may have left a single signal. Signalling again while
  // messages remain lets a receiver take one message per wait.
  if (mailbox.head != nullptr) {
    Signal(mailbox.semaphore);
    Reschedule();
  }
  return message;
}

void KS_ack(RTXCMSG* message) {
  IrqMask mask;
  if (message->sender != nullptr) {
    EndWait(message->sender, RC_GOOD);
  } else {
    Signal(message->semaphore);
  }
  Reschedule();
}
