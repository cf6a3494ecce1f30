// The vertex (TA) slots' events, which the GPU raises as a kick fills its parameter buffer, and
// the pending-completion step that runs the dispatcher after every GPU interrupt.
#include "grenn/abi/rings.h"
#include "grenn/abi/status.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/kick_steps.h"
#include "grenn/kick/parameter_buffers.h"
#include "grenn/kick/samples.h"
#include "grenn/kick/slots.h"
#include "grenn/kick/waits.h"
#include "grenn/scheduler/dispatcher.h"
#include "ulmex/kernel/lock.h"

namespace grenn {
namespace {

constexpr unsigned kDm = 0;
constexpr unsigned kStage1Word = 4;  // of the saved status: sources 3, 4, 5
constexpr unsigned kStage2Word = 5;
constexpr unsigned kReleaseWord = 6;
constexpr uint64_t kSummaryStage1 = uint64_t{1} << 3;
constexpr uint64_t kSummaryStage2 = uint64_t{1} << 4;
constexpr uint64_t kSummaryRelease = uint64_t{1} << 5;
constexpr uint64_t kSummaryBit33 = uint64_t{1} << 33;
constexpr uint32_t kStage1WaitUs = 30;
constexpr uint32_t kPending = 1u << 14;
constexpr uint32_t kWaiting = 1u << 15;
constexpr uint32_t kNone = 0xffffffff;
constexpr uint32_t kOptionsStage2Kicks = 1u << 3;  // of the TA options byte

enum Reply : uint32_t { kNoReply = 0, kRequested = 1, kGranted = 2, kHostDone = 3 };

Scheduler& s() { return grenn_scheduler; }
DmPass& vertex_pass() { return s().passes[kPassOfDm[kDm]]; }
base::RegisterBlock window() { return grenn_gpu(); }
abi::VertexStatus& vertex() { return *grenn_state.host.vertex; }

uint32_t& pixel_word(uint32_t offset) {
  return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(grenn_state.host.pixel) + offset);
}

abi::ParameterBuffer* buffer_of(unsigned slot) {
  return grenn_pb_bound(grenn_state.binding_words[0][slot]);
}

abi::VertexCommand* command_on(unsigned slot) {
  abi::QueueEntry* entry = vertex_pass().slots[slot];
  return entry != nullptr ? reinterpret_cast<abi::VertexCommand*>(command_record(*entry)) : nullptr;
}

void select(unsigned slot) { window().Write(gpu::kSlotSelect[kDm], slot); }

/// The slot's class hold word is cleared; recovery hears when it was set.
void clear_hold() {
  abi::HoldRecord& hold = vertex().hold;
  if (hold.state != 0) {
    hold.state = 0;
    grenn_event_raise(grenn_recovery, events::recovery::kQuiesce);
  }
}

/// A software counter sample at a TA stage, when the capture asks for power samples at kicks.
void ta_sample(uint32_t op, unsigned slot) {
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  abi::VertexCommand* command = command_on(slot);
  if (runtime.capture_active != 0 && (runtime.capture_options & 2) != 0 && command != nullptr) {
    grenn_counter_sample(kDm, op, slot, command->sample_word, command->notice_key,
                         reinterpret_cast<uint64_t>(command));
  }
}

/// Takes the slots of one event mask, lowest first.
template <typename Each>
void take_mask(unsigned word, uint64_t summary, Each each) {
  uint32_t& bits = grenn_saved_status.sub_status[word];
  while (bits != 0) {
    const unsigned slot = static_cast<unsigned>(__builtin_ctz(bits));
    if (__atomic_and_fetch(&bits, ~(1u << slot), __ATOMIC_ACQ_REL) == 0) {
      __atomic_fetch_and(&grenn_saved_status.status, ~summary, __ATOMIC_ACQ_REL);
    }
    each(slot);
  }
}

void stage2(unsigned slot) {
  const abi::VertexCommand* command = command_on(slot);
  grenn_trace(2, slot, command != nullptr ? command->completion.stamp_value : 0);
  select(slot);
  window().Write(gpu::kTaStage2Acknowledge, 1);
  vertex().slots[slot].ta_substate = abi::kTaStage2Done;
  ++grenn_slot_rows[kPassOfDm[kDm]].ta_events;
  clear_hold();
}

void release(unsigned slot) {
  grenn_trace(41, slot);
  if (abi::ParameterBuffer* buffer = buffer_of(slot)) {
    buffer->low_water = 0;
  }
}

void stage1(unsigned slot) {
  grenn_trace(3, slot);
  select(slot);
  window().Write(gpu::kTaStage1Acknowledge, 1);
  grenn_wait_or_force([] { return (window().Read(gpu::kTaStage1Acknowledge) & 1) == 0; },
                      kStage1WaitUs);
  vertex().slots[slot].ta_substate = abi::kTaStage1Done;
  clear_hold();
  ta_sample(2, slot);
}

/// The three acknowledges of a finished TA stage, and the slot at rest again.
void acknowledge(unsigned slot, bool third) {
  grenn_trace(28, slot);
  const base::RegisterBlock g = window();
  if (third) {
    g.Write(gpu::kTaCompletion, 1);
    g.Write(gpu::kTaCompletion2, 2);
    g.Write(gpu::kTaCompletion3, 1);
  } else {
    g.Write(gpu::kTaCompletion2, 1);
    g.Write(gpu::kTaCompletion4, 1);
  }
  ++grenn_slot_rows[kPassOfDm[kDm]].completions;
  if (abi::VertexCommand* command = command_on(slot)) {
    ++command->ta_completions;
  }
  ta_sample(1, slot);
  vertex().slots[slot].ta_substate = abi::kTaIdle;
}

void request_memory(unsigned slot, abi::ParameterBuffer& buffer) {
  select(slot);
  const uint32_t space = window().Read(gpu::kKickControl[kDm], gpu::kKickSpace);
  abi::EventRecord event{};
  event.type = static_cast<uint32_t>(abi::Event::kPbRequest);
  const uint32_t words[4] = {space, buffer.pbid, buffer.requests++, slot};
  memcpy(event.payload, words, sizeof words);
  const uint64_t sequence = grenn_state.host.handoff->sequence;
  memcpy(event.payload + sizeof words, &sequence, sizeof sequence);
  grenn_event_post(event);
  grenn_trace(31, slot, buffer.pbid);
  vertex().pb_reply = kRequested;
}

/// The slot's queue class, which picks its pending word and the DM 1 counters.
unsigned class_of(unsigned slot) { return grenn_slot_rows[kPassOfDm[kDm]].queue_class[slot]; }

/// The host has no more memory for the stage: a partial render is to free the buffer's pages, and
/// the slot waits in sub-state 4 until the renders are over.
void host_done(unsigned slot, abi::ParameterBuffer& buffer) {
  select(slot);
  const uint64_t pages = window().Read(gpu::kPageCounter);
  abi::VertexCommand* command = command_on(slot);
  if (command != nullptr) {
    command->page_counter = pages;
  }
  // The counter holds groups of three pages in bits 2-19 and single pages in bits 0-1.
  buffer.page_total = static_cast<uint32_t>((pages & 3) + 3 * ((pages >> 2) & 0x3ffff)) +
                      buffer.usage[0] + buffer.usage[1];
  ++buffer.expected;
  const unsigned klass = class_of(slot);
  // The pending word names the render that the host put in the command: a partial render of it
  // frees the buffer's pages.
  if (command != nullptr) {
    grenn_pending_words[klass] =
        kPending | (command->render_channel & 0x7fu) << 7 | (command->render_entry & 0x7fu);
  }
  pixel_word(248 + 24 * klass) = pixel_word(248 + 24 * klass) + 1;
  if (!grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
  vertex().slots[slot].ta_substate = abi::kTaWaitingToFinish;
}

/// Stage 1 is done: the host's pages, a new generation or the host's reply decide what follows.
void stage1_done(unsigned slot, abi::ParameterBuffer& buffer) {
  abi::VertexSlot& record = vertex().slots[slot];
  if (buffer.head != buffer.tail) {
    select(slot);
    const uint32_t space = window().Read(gpu::kKickControl[kDm], gpu::kKickSpace);
    grenn_trace(16, slot, space);
    grenn_pb_list_append(buffer, space);
    acknowledge(slot, false);
  } else if (record.generation != buffer.generation) {
    record.generation = buffer.generation;
    acknowledge(slot, false);
  } else if (buffer.generation != buffer.target) {
    if (!grenn_recovery_aborting()) {
      grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
    }
  } else {
    const abi::VertexCommand* command = command_on(slot);
    uint32_t reply = vertex().pb_reply;
    if (reply == kNoReply && command != nullptr && command->needs_memory == 0 &&
        grenn_state.host.config->memory_requests == 0) {
      reply = kHostDone;
    }
    switch (reply) {
      case kGranted:
        vertex().pb_reply = kNoReply;
        select(slot);
        acknowledge(slot, false);
        break;
      case kHostDone:
        vertex().pb_reply = kNoReply;
        host_done(slot, buffer);
        break;
      case kNoReply:
        request_memory(slot, buffer);
        break;
      default:
        break;
    }
  }
}

void scan_slots() {
  const SlotRow& row = grenn_slot_rows[kPassOfDm[kDm]];
  for (unsigned slot = 0; slot < row.count; ++slot) {
    abi::VertexSlot& record = vertex().slots[slot];
    abi::ParameterBuffer* buffer = buffer_of(slot);
    if (((row.valid >> slot) & 1) == 0 || record.run_state != 1 || buffer == nullptr) {
      continue;
    }
    if (record.ta_substate == abi::kTaWaitingToFinish && buffer->finished == buffer->expected) {
      ++buffer->completions;
      select(slot);
      grenn_pending_words[class_of(slot)] = kNone;
      acknowledge(slot, true);
    } else if (record.ta_substate == abi::kTaStage1Done && vertex().pb_reply != kRequested) {
      stage1_done(slot, *buffer);
    }
  }
}

/// Entries stopped at a TA stage, by the pending words of their classes.
void resume_pending_entries() {
  for (unsigned n = 0; n < 2; ++n) {
    uint32_t& word = grenn_pending_words[n];
    if (word == kNone || (word & kPending) == 0) {
      continue;
    }
    const unsigned channel = (word >> 7) & 0x7f;
    const unsigned index = word & 0x7f;
    ChannelRecord& record = s().channels[channel];
    if (record.entries == nullptr) {
      continue;
    }
    abi::QueueEntry& entry = record.entries[index];
    if ((entry.links & abi::entry_links::kValid) == 0) {
      if ((word & kWaiting) == 0) {
        word |= kWaiting;
        ++s().waiting_count;
      }
      continue;
    }
    if ((word & kWaiting) != 0) {
      --s().waiting_count;
    }
    uint8_t& links = s().dependencies[channel][index];
    if ((links & 0x0f) != 0) {
      links = static_cast<uint8_t>(links - 1);
    }
    entry.stopped = static_cast<uint8_t>(1 | n << 1);
    // The partial word is a pixel command's: a record of another kind is shorter than that.
    const uint64_t command = reinterpret_cast<uint64_t>(command_record(entry));
    if (load<uint32_t>(command, 0) == static_cast<uint32_t>(abi::Kind::kPixel)) {
      store<uint32_t>(command, offsetof(abi::PixelCommand, partial), 1);
    }
    pixel_word(252 + 24 * n) = pixel_word(252 + 24 * n) + 1;
    s().marks.resumed.Add(channel);
    if (!grenn_recovery_aborting()) {
      grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
    }
    word &= ~(kPending | kWaiting);
  }
}

}  // namespace

void ColthTaSlotEvents(uint32_t klass, bool scan_only) {
  switch (klass) {
    case 0:
      if (!scan_only) {
        take_mask(kStage2Word, kSummaryStage2, stage2);
        if ((grenn_state.host.runtime->capture_options2 & kOptionsStage2Kicks) != 0) {
          grenn_event_raise(grenn_background, events::background::kKicks);
        }
        take_mask(kReleaseWord, kSummaryRelease, release);
        take_mask(kStage1Word, kSummaryStage1, stage1);
      }
      scan_slots();
      break;
    case 2:
      __atomic_fetch_and(&grenn_saved_status.status, ~kSummaryBit33, __ATOMIC_ACQ_REL);
      break;
    case 3:
      if (grenn_state.host.runtime->capture_active != 0) {
        ULX_lock_guard sampler(&grenn_state.sampler_lock);
        ColthDispatchPending();
      } else {
        ColthDispatchPending();
      }
      break;
    default:
      break;
  }
}

void ColthDispatchPending() {
  resume_pending_entries();
  if (!colth_dispatch_wanted()) {
    return;
  }
  uint32_t snapshot[3];
  for (unsigned i = 0; i < 3; ++i) {
    snapshot[i] = s().changes[i];
  }
  // The least urgent work is dispatched like the rest, also while both vertex slots are at rest:
  // ending the step there instead would leave it waiting with nothing to wake it.
  const ChannelSet all = {{~uint64_t{0}, ~uint64_t{0}}};
  const ChannelSet first = s().marks.klass[0].Load();
  bool dispatched = !first.Empty() && colth_dispatch_pass(0, first, snapshot) != 0;
  if (!dispatched) {
    dispatched = colth_dispatch_pass(0, ~first, snapshot) != 0;
  }
  for (unsigned priority = 1; !dispatched && priority < 4; ++priority) {
    dispatched = colth_dispatch_pass(priority, all, snapshot) != 0;
  }
  if (dispatched && !grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

}  // namespace grenn
