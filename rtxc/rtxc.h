// The services of RTXC, a small preemptive kernel for one core.
//
// Objects are made once, in fixed numbers, and named by ids from 1 up; 0 is none or, for a task,
// the caller. Priorities run from 1 (most urgent) to 255 and there is no time slice. The context
// that calls rtxcinit goes on as task 0, less urgent than any other; it may wait, even with
// interrupts masked: masking keeps handlers out, but a call that readies a more urgent task still
// switches to it. Any call may be used in an interrupt handler; one that would have to wait fails
// there with RC_TIMEOUT.

#pragma once

#include <cstddef>
#include <cstdint>

using TASK = long;
using SEMA = long;
using RESOURCE = long;
using QUEUE = long;
using MBOX = long;
using TIMER = long;
using PRIORITY = int;
using TICKS = int;

enum KSRC : int {
  RC_GOOD = 0,
  RC_ILLEGAL_ARGUMENT = 1,
  RC_QUEUE_FULL = 2,
  RC_QUEUE_EMPTY = 3,
  RC_BUSY = 4,  // another task holds the resource
  RC_TIMEOUT = 5,
  RC_NOT_OWNER = 6,
  RC_TIMER_INACTIVE = 7,
};

/// The conditions on which a queue can signal a semaphore.
enum QCOND : int { QNE = 0, QNF = 1, QF = 2, QE = 3 };  // not empty, not full, full, empty

/// What KS_inqsema answers when no task waits.
inline constexpr TASK SEMA_DONE = 0;
inline constexpr TASK SEMA_PENDING = -1;

/// The bits of rtxc_task_state; 0 is ready or running.
enum : uint32_t {
  TASK_INACTIVE = 1 << 0,
  TASK_SUSPENDED = 1 << 1,
  TASK_DELAY_WAIT = 1 << 2,
  TASK_SEMAPHORE_WAIT = 1 << 3,
  TASK_SEMAPHORE_LIST_WAIT = 1 << 4,
  TASK_RESOURCE_WAIT = 1 << 5,
  TASK_ENQUEUE_WAIT = 1 << 6,
  TASK_DEQUEUE_WAIT = 1 << 7,
  TASK_ACK_WAIT = 1 << 8,
};

namespace rtxc {
struct Task;
}

/// Begins every message; the kernel's from the send to the acknowledgement.
struct RTXCMSG {
  RTXCMSG* next;
  rtxc::Task* sender;  // while it waits
  SEMA semaphore;      // for a sender that does not wait
  PRIORITY priority;
};

/// Above 0 in an interrupt handler.
extern "C" uint8_t isrcnt;

// Start-up: size each table, then call rtxcinit. Doing it again starts afresh.

void rtxc_mailbox_create(size_t count);
void rtxc_partition_create(size_t count);
void rtxc_queue_create(size_t count);
void rtxc_resource_create(size_t count);
void rtxc_semaphore_create(size_t count);
void rtxc_signal_create(size_t count);
void rtxc_task_create(size_t count);
void rtxc_timer_create(size_t count);
void rtxcinit();

// Tasks.

/// An unused task, or 0. KS_terminate gives it back.
TASK KS_alloc_task();
/// A task that returns from `entry` terminates.
KSRC KS_deftask(TASK task, PRIORITY priority, void* stack, size_t stackSize, void (*entry)());
void KS_deftask_arg(TASK task, void* argument);
/// Declares that the task uses floating point. The compiler uses those registers anywhere, so they
/// are kept for every task whatever it declares.
void KS_deffpu(TASK task, int used);
void KS_execute(TASK task);
void KS_suspend(TASK task);
void KS_resume(TASK task);
/// Ends the task whatever it waits for. The resources it holds pass on to their waiters.
void KS_terminate(TASK task);
void KS_delay(TASK task, TICKS ticks);
/// Goes behind the other ready tasks of the same priority.
void KS_yield();
void KS_defpriority(TASK task, PRIORITY priority);
/// The priority that was defined, whatever is inherited at the moment.
PRIORITY KS_inqpriority(TASK task = 0);
TASK KS_inqtask();
void* KS_inqtask_arg(TASK task = 0);
const void* rtxc_task_tcb(TASK task);
uint32_t rtxc_task_state(TASK task);
size_t rtxc_task_stack_size(TASK task);
/// The most bytes of its stack that the task has used.
size_t rtxc_task_stack_watermark(TASK task);
/// The image's: called once at most, by the idle task with IRQs masked, for the first task found to
/// have written into the lowest bytes of its stack, which KS_deftask filled and nothing may reach.
/// The kernel looks at one task's stack each tick, in turn, at a task's as it is suspended or
/// ended, and at all of them whenever it is idle; never as it switches. The task has outgrown its
/// stack and what lies below it is no longer sound, so the image stops there; should it return, the
/// kernel goes on.
void rtxc_stack_overflow(TASK task);

// Binary semaphores.

/// Hands the signal to the most urgent waiter, or leaves it set.
KSRC KS_signal(SEMA semaphore);
KSRC KS_ISRsignal(SEMA semaphore);
KSRC KS_wait(SEMA semaphore);
/// With 0 ticks it does not wait.
KSRC KS_waitt(SEMA semaphore, TICKS ticks);
/// Consumes and returns one of a 0-terminated list: the first that is set, or the next signalled.
SEMA KS_waitm(const SEMA* list);
/// Clears the signal.
void KS_pend(SEMA semaphore);
void KS_pendm(const SEMA* list);
/// SEMA_DONE, SEMA_PENDING or the task that waits. Task 0 waits unseen.
TASK KS_inqsema(SEMA semaphore);

// Resources: recursive locks.

/// With `inheritance` set, the holder runs at the priority of its most urgent waiter.
KSRC KS_defres(RESOURCE resource, int inheritance);
/// Does not wait: RC_BUSY when another task holds the resource.
KSRC KS_lock(RESOURCE resource);
KSRC KS_lockw(RESOURCE resource);
KSRC KS_unlock(RESOURCE resource);

// Queues of fixed-size entries.

/// The first `count` entries of `storage` start out queued.
KSRC KS_defqueue(QUEUE queue, size_t width, size_t depth, void* storage, size_t count);
/// Signals `semaphore` whenever the condition holds after a change, and at once if it holds now.
void KS_defqsema(QUEUE queue, SEMA semaphore, int condition);
KSRC KS_enqueue(QUEUE queue, const void* entry);
KSRC KS_enqueuet(QUEUE queue, const void* entry, TICKS ticks);
KSRC KS_enqueuew(QUEUE queue, const void* entry);
KSRC KS_dequeue(QUEUE queue, void* entry);
KSRC KS_dequeuet(QUEUE queue, void* entry, TICKS ticks);
KSRC KS_dequeuew(QUEUE queue, void* entry);
size_t KS_inqqueue(QUEUE queue);

// Mailboxes: messages by address, the smaller priority first, equals in order.

/// Signals `semaphore` for as long as messages are waiting.
void KS_defmboxsema(MBOX mailbox, SEMA semaphore);
/// Does not wait; the acknowledgement signals `semaphore` unless that is 0.
void KS_send(MBOX mailbox, RTXCMSG* message, PRIORITY priority, SEMA semaphore);
/// Waits until this very message is acknowledged, so senders that name the same semaphore never
/// release one another. After a time-out the message stays under way and its acknowledgement is
/// dropped.
KSRC KS_sendt(MBOX mailbox, RTXCMSG* message, PRIORITY priority, SEMA semaphore, TICKS ticks);
KSRC KS_sendw(MBOX mailbox, RTXCMSG* message, PRIORITY priority, SEMA semaphore);
/// The first message, or null. Does not wait.
RTXCMSG* KS_receive(MBOX mailbox);
void KS_ack(RTXCMSG* message);

// Timers. Delays and time-outs use none of them.

TIMER KS_alloc_timer();
void KS_free_timer(TIMER timer);
/// Signals `semaphore` after `ticks` and then every `period`; with period 0, once.
KSRC KS_start_timer(TIMER timer, TICKS ticks, TICKS period, SEMA semaphore);
/// The same with the semaphore it had.
KSRC KS_restart_timer(TIMER timer, TICKS ticks, TICKS period);
KSRC KS_stop_timer(TIMER timer);
/// Ticks since rtxcinit.
uint64_t KS_inqtime();
void rtxc_timer_ticks_per_second_set(uint32_t rate);
/// Rounds up.
TICKS rtxc_timer_convert_ms_to_ticks(uint32_t milliseconds);

// Interrupt handlers.

void KS_ISRtick();
/// Ends a handler: signals `semaphore` unless it is 0 and returns the frame to resume, which is the
/// interrupted one unless a more urgent task has become ready.
void* KS_ISRexit(void* frame, SEMA semaphore);

// The fine clock behind time stamps; null removes it.

void rtxc_logger_timestamp_register(uint64_t (*source)());
void rtxc_logger_timestamp_within_isr_register(uint64_t (*source)());
/// The registered clock that suits the caller's context, or 0.
uint64_t rtxc_logger_timestamp();
