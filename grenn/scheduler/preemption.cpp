#include "grenn/scheduler/preemption.h"

#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/kick/slots.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/lock.h"

namespace grenn {
namespace {

constexpr uint32_t kStopForPriority = 7;
constexpr uint32_t kTraceUrgent = 0x523;
constexpr uint32_t kTraceOther = 0x509;
constexpr uint32_t kTraceSwitch = 0x521;

abi::RuntimeBlock& runtime() { return *grenn_state.host.runtime; }

/// What runs on a DM's slots.
struct Running {
  unsigned count;
  uint32_t channels[3];
  uint64_t commands[3];
  uint32_t slots[3];
};
Running running_on(unsigned dm) {
  Running running{};
  running.count = ColthRunningCommands(dm, running.channels, running.commands, running.slots);
  return running;
}

/// The channels of a channel's queue, or only those of `dm` when it is below 3, become
/// priority-blocked.
void block_queue_of(const abi::Channel& channel, unsigned dm) {
  const auto& block = *reinterpret_cast<const abi::QueueStatus*>(channel.status_block);
  uint64_t channels[2] = {block.channels[0], block.channels[1]};
  if (dm < 3) {
    const ChannelSet of_dm = grenn_scheduler.marks.dm[dm].Load();
    channels[0] &= of_dm.words[0];
    channels[1] &= of_dm.words[1];
  }
  runtime().priority_blocked[0] |= channels[0];
  runtime().priority_blocked[1] |= channels[1];
}

bool disabled(unsigned dm) { return ((grenn_state.config.exclusion >> dm) & 1) != 0; }

void stop(unsigned dm, uint32_t slot_mask) {
  ULX_lock_guard registers(&grenn_state.register_lock);
  ColthStopSlots(dm, slot_mask, 0, kStopForPriority);
}

/// A priority-0 channel of class 0 stops every less urgent or special kick on every DM.
void preempt_for_urgent() {
  grenn_trace(kTraceUrgent, 0);
  for (unsigned dm = 0; dm < 3; ++dm) {
    const Running running = running_on(dm);
    for (unsigned i = 0; i < running.count; ++i) {
      const abi::Channel* other = grenn_scheduler.channels[running.channels[i]].channel;
      if (other == nullptr || ((other->priority & 3) == 0 && other->channel_class == 0)) {
        continue;
      }
      if (!disabled(dm)) {
        stop(dm, 1u << running.slots[i]);
        if (!grenn_recovery_aborting()) {
          grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
        }
      }
      block_queue_of(*other, 3);
    }
  }
}

/// Another channel stops, on its own DM, the least urgent kick that is less urgent than itself.
void preempt_on_dm(const abi::Channel& channel, unsigned dm) {
  grenn_trace(kTraceOther, dm);
  const Running running = running_on(dm);
  const abi::Channel* victim = nullptr;
  uint32_t slots = 0;
  uint32_t worst = channel.priority & 3;
  for (unsigned i = 0; i < running.count; ++i) {
    const abi::Channel* other = grenn_scheduler.channels[running.channels[i]].channel;
    if (other != nullptr && (other->priority & 3) > worst) {
      worst = other->priority & 3;
      victim = other;
    }
  }
  if (victim == nullptr) {
    return;
  }
  for (unsigned i = 0; i < running.count; ++i) {
    if (grenn_scheduler.channels[running.channels[i]].channel == victim) {
      slots |= 1u << running.slots[i];
    }
  }
  stop(dm, slots);
  block_queue_of(*victim, dm);
}

}  // namespace

uint32_t ColthASchedulerContextSwitchRequired(unsigned dm, unsigned number) {
  if (dm > 2) {
    ULX_abort("Invalid DM %d in %s\n", dm, "ColthASchedulerContextSwitchRequired");
  }
  const abi::Channel* channel = grenn_scheduler.channels[number].channel;
  if (channel == nullptr) {
    return 0;
  }
  const unsigned priority = channel->priority & 3;
  uint64_t in_flight = runtime().per_priority[priority_word(dm, *channel)];
  if (dm == 1) {
    in_flight &= ~uint64_t{0xffff};  // DM 1 does not count its most urgent work here
  }
  const unsigned most_urgent = in_flight == 0 ? 0 : __builtin_ctzll(in_flight) / 16;
  if (most_urgent < priority) {
    return 2;
  }
  ChannelSet mine = grenn_scheduler.marks.dm[dm].Load();
  if (dm == 2) {
    const unsigned subqueue = channel->subqueue % 3;
    mine = {{runtime().subqueue_masks[2 * subqueue], runtime().subqueue_masks[2 * subqueue + 1]}};
  }
  const ChannelSet blocked = {{runtime().priority_blocked[0], runtime().priority_blocked[1]}};
  ChannelSet waiting = mine & ~blocked & grenn_scheduler.marks.priority[priority].Load();
  {
    ULX_lock_guard ready(&grenn_scheduler.ready_lock);
    waiting = waiting & grenn_scheduler.marks.ready.Load();
  }
  return waiting.Empty() ? 0 : 1;
}

void colth_time_slices_check() {
  for (unsigned dm = 0; dm < 3; ++dm) {
    if (((grenn_state.config.time_slicing >> dm) & 1) == 0) {
      continue;
    }
    const Running running = running_on(dm);
    for (unsigned i = 0; i < running.count; ++i) {
      if (ColthASchedulerContextSwitchRequired(dm, running.channels[i]) == 0) {
        continue;
      }
      grenn_trace(kTraceSwitch, dm, running.channels[i]);
      if (!disabled(dm)) {
        ColthStopSlots(dm, 1u << running.slots[i], 0, kStopForPriority);
        if (!grenn_recovery_aborting()) {
          grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
        }
      }
    }
  }
}

void colth_preempt_check(uint32_t flag, abi::Channel& channel, unsigned dm) {
  const uint64_t in_flight = runtime().per_priority[priority_word(dm, channel)];
  const uint64_t mine = channel.priority_bits;
  ULX_lock_guard scheduler(&grenn_state.scheduler_lock);
  if ((channel.priority & 3) == 0 && channel.channel_class == 0) {
    preempt_for_urgent();
  } else if (flag != 0 && (in_flight & mine) != 0 && (in_flight & ~mine) == 0) {
    preempt_on_dm(channel, dm);
  }
}

}  // namespace grenn
