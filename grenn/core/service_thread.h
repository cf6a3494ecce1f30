// The five service threads and their event words, with the dispatch table and the pause protocol
// that four of them share. A poster ORs bits into a word and wakes the thread; the owner takes the
// whole word at once and runs its table's handlers for what it took, in table order.
//
// grenn_event_raise may be called from interrupt handlers and any thread; everything else runs on
// the owning thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/thread.h"

namespace grenn {

/// A handler gets its entry's argument and the thread's local copy of the bits it took, of which
/// it may clear more.
using EventHandler = uint32_t (*)(uint32_t argument, uint32_t* local);

struct EventEntry {
  uint32_t mask;
  EventHandler handler;
  uint32_t argument;
};

/// How a thread behaves while it is paused by the quiesce processing.
struct PauseRule {
  uint32_t pause_bit;
  uint32_t resume_bit;
  uint32_t dispatched_while_paused;  // words with any of these bits still run
  uint32_t kept_at_pause;            // bits of a pass that go on when the pause bit arrives
  uint32_t kept_through_drop = 0;    // bits that a dropping pause keeps for its resume
};

struct ServiceThread {
  ULX_thread* thread;
  std::atomic<uint32_t> events;
  ULX_semaphore pause_semaphore;
  uint32_t suspended;
  uint32_t drop;      // bits that arrive while paused are dropped, not deferred
  uint32_t deferred;  // replayed at resume
};

/// The five threads. Log and trace contexts follow their numbers.
enum class Context : uint32_t {
  kInterrupt = 0,
  kBackground = 1,  // and any thread not listed
  kSampler = 2,
  kPower = 3,
  kRecovery = 4,
  kException = 5,
};

extern ServiceThread grenn_background;
extern ServiceThread grenn_interrupt;
extern ServiceThread grenn_power;
extern ServiceThread grenn_recovery;
extern ServiceThread grenn_sampler;

/// Atomic OR, then wakes whoever waits on the word. Any context.
void grenn_event_raise(ServiceThread& thread, uint32_t bits);
/// Blocks while the word is zero; returns and clears what it held. The owning thread only.
uint32_t grenn_event_wait(ServiceThread& thread);
/// The calling thread's context; kException on the exception stack.
Context grenn_current_context();

/// One pass of the table over `local`. Bits that a pause cuts short go to the deferred word.
void grenn_event_dispatch(ServiceThread& thread, const PauseRule& rule,
                          std::span<const EventEntry> table, uint32_t local);
/// The bits of `local` that may run now; the rest are deferred, or dropped when the pause asked for
/// that. A paused thread runs only the bits that run while paused, its resume bit among them.
uint32_t grenn_event_admit(ServiceThread& thread, const PauseRule& rule, uint32_t local);

/// The common steps of a pause handler: the thread-specific step runs between them.
void grenn_pause_begin(ServiceThread& thread, uint32_t pause_bit, uint32_t* local);
ULX_status grenn_pause_end(ServiceThread& thread);
/// The common steps of a resume handler. Returns whether the pause dropped its bits; when it did,
/// `discarded` (if given) gets the local and live bits that it cleared, and those that the pause
/// kept for it.
bool grenn_resume_begin(ServiceThread& thread, uint32_t* local, uint32_t* discarded = nullptr);
ULX_status grenn_resume_end(ServiceThread& thread);

/// Raises each bit and waits for the thread's acknowledgement on its pause semaphore.
void grenn_pause_threads();
void grenn_resume_threads();

}  // namespace grenn
