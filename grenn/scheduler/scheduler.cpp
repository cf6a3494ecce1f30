#include "grenn/scheduler/scheduler.h"

#include <cstring>

#include "grenn/core/events.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/rings/host_rings.h"
#include "grenn/scheduler/dependencies.h"
#include "grenn/scheduler/queue_table.h"

namespace grenn {

Scheduler grenn_scheduler;

namespace {

void clear_marks(ChannelMarks& marks) {
  for (SharedChannelSet* set :
       {&marks.to_resolve, &marks.ready, &marks.in_flight, &marks.completions, &marks.resumed,
        &marks.waiting, &marks.awaited}) {
    set->Clear();
  }
  for (SharedChannelSet& set : marks.priority) {
    set.Clear();
  }
  for (SharedChannelSet& set : marks.klass) {
    set.Clear();
  }
  for (SharedChannelSet& set : marks.dm) {
    set.Clear();
  }
}

/// Empties a pass's kick slots. The entries on them belong to the channels that the tables have
/// just forgotten: left on a slot, such an entry would be stopped and handed back to whichever
/// channel takes its number next, and found there after that channel is gone.
void clear_slots(DmPass& pass) {
  pass.blocked = pass.busy = pass.slot_flags = 0;
  for (unsigned slot = 0; slot < 3; ++slot) {
    pass.slots[slot] = nullptr;
    pass.awaited[slot] = pass.age[slot] = pass.restart[slot] = 0;
  }
  pass.pending_stamp = 0;
  pass.pending_value = 0;
}

}  // namespace

void colth_scheduler_init() {
  Scheduler& s = grenn_scheduler;
  ULX_lock_init(&s.intake_lock);
  ULX_lock_init(&s.ready_lock);
  ULX_lock_init(&s.dependency_lock);
  ULX_lock_init(&s.completion_lock);
  for (unsigned pass = 0; pass < 3; ++pass) {
    DmPass& record = s.passes[pass];
    record.dm = kDmOfPass[pass];
    record.enabled = (1u << (record.dm == 0 ? 2 : 3)) - 1;
    // One group of every slot, until the slot tables divide them.
    record.group_slots[0] = record.enabled;
  }
}

void colth_scheduler_tables_clear() {
  Scheduler& s = grenn_scheduler;
  memset(s.channels, 0, sizeof s.channels);
  memset(s.dependencies, 0, sizeof s.dependencies);
  memset(s.reorder, 0, sizeof s.reorder);
  memset(s.reorder_later, 0, sizeof s.reorder_later);
  memset(s.hand_back, 0, sizeof s.hand_back);
  for (DmPass& pass : s.passes) {
    clear_slots(pass);
  }
  clear_marks(s.marks);
  s.waiting_count = s.awaited_count = s.blocked_channels = 0;
  s.barrier_wait = s.barrier_stall = 0;
  colth_dependencies_reset();
}

bool colth_work_pending() {
  if (ColthHostRingsPending()) {
    return true;
  }
  Scheduler& s = grenn_scheduler;
  {
    ULX_lock_guard intake(&s.intake_lock);
    ULX_lock_guard ready(&s.ready_lock);
    if (!s.marks.ready.Load().Empty() || !s.marks.to_resolve.Load().Empty()) {
      return true;
    }
  }
  ULX_lock_guard registers(&grenn_state.register_lock);
  return !s.marks.in_flight.Load().Empty() || !s.marks.completions.Load().Empty();
}

void colth_channel_ready(unsigned channel) {
  {
    ULX_lock_guard ready(&grenn_scheduler.ready_lock);
    grenn_scheduler.marks.ready.Add(channel);
  }
  if (!grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

}  // namespace grenn
