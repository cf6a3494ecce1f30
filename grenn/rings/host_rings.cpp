/*
 * Serves the rings that the host fills. One pass snapshots the write index of each ring, runs the
 * new control messages in order, then lets colth_submission_rings take the rest. Control messages
 * are records of one size, and control() turns each into a change of shared state (runtime block,
 * configuration block, counter sources, scheduler) or an event for another thread. Capture
 * messages build on one another: sample ring, then mode, then start. Those that replace the ring,
 * the mode or the register list first park the sampler and then take its lock.
 */
#include "grenn/rings/host_rings.h"

#include <cstring>

#include "arch/cpu.h"
#include "grenn/abi/rings.h"
#include "grenn/abi/runtime.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/idle.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/core/threads.h"
#include "grenn/gpu/capture.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/parameter_buffers.h"
#include "grenn/kick/sources.h"
#include "grenn/memory/gpu_space.h"
#include "grenn/power/power.h"
#include "grenn/rings/submission_rings.h"
#include "grenn/scheduler/queue_table.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/lock.h"

namespace grenn {
namespace {

using events::Bit;
namespace pwr = events::power;

// Reducing an index with this mask is right only while kHostRingRecords is a power of two. Equal
// masked indices mean an empty ring, so at most kHostRingRecords - 1 records can be outstanding: a
// completely filled ring would look empty.
constexpr uint32_t kRingMask = abi::kHostRingRecords - 1;
constexpr unsigned kRings = abi::kSubmissionRings + 1;
constexpr unsigned kHistogramBins = 6;

abi::RingControl& control_of(unsigned ring) {
  return *reinterpret_cast<abi::RingControl*>(grenn_state.host.runtime->rings[ring].control);
}

// Copies the bytes out rather than reading the record through a pointer to another type. A new
// message type must be padded to exactly the size of a ring record, or the assertion stops the
// build.
template <typename Record>
Record read_as(const abi::ControlRecord& record) {
  Record typed;
  static_assert(sizeof typed == sizeof record);
  memcpy(&typed, &record, sizeof typed);
  return typed;
}

// Each DM has six 32-bit bins, so those of DM 2 begin 48 bytes into the histogram area and its
// enable bit is 4. A larger DM is dropped before it can index past them.
void histogram(const abi::ControlHistogram& message) {
  if (message.dm > 2) {
    return;
  }
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  uint8_t* bins = reinterpret_cast<uint8_t*>(&runtime) + offsetof(abi::RuntimeBlock, histograms) +
                  kHistogramBins * sizeof(uint32_t) * message.dm;
  const uint8_t bit = static_cast<uint8_t>(1u << message.dm);
  switch (message.action) {
    case 2:
      memset(bins, 0, kHistogramBins * sizeof(uint32_t));
      // A clear goes on into the clean so that the zeros reach memory; action 1 writes the bins
      // back as they stand.
      [[fallthrough]];
    case 1:
      ULX_cache_clean(bins, kHistogramBins * sizeof(uint32_t));
      break;
    case 3:
      runtime.histogram_enable |= bit;
      break;
    case 4:
      runtime.histogram_enable &= static_cast<uint8_t>(~bit);
      break;
    default:
      break;
  }
}

/// Stops the sampler and waits until it has parked. The callers lock the sampler after this: the
/// sampler takes that lock on every pass, so waiting for it with the lock held could deadlock.
void stop_sampler() { grenn_sampler_park(); }

/// The drain steps of control messages 7 and 9, when a drain is pending.
void drain_cpms() {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  // The flag is cleared last, after the results are in record 0, so a second call returns here and
  // leaves them alone.
  if (runtime.cpms[0].drain_pending == 0) {
    return;
  }
  const base::RegisterBlock gpu = grenn_gpu();
  if (runtime.capture_mode == 1) {
    gpu.ClearBits(gpu::kCounterBlockControl, 1);
  }
  gpu.Write(gpu::kSamplingPeriod, 0);
  grenn_cpms_drain();
  runtime.cpms[0].results[0] = gpu.Read(gpu::kCpmsResultA);
  runtime.cpms[0].results[1] = gpu.Read(gpu::kCpmsResultB[1]);
  runtime.cpms[0].drain_pending = 0;
}

void sample_ring(const abi::ControlSampleRing& message) {
  stop_sampler();
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  runtime.sample_ring = message.ring;
  runtime.sample_ring_size = message.size;
  // Only a message that takes the scratch buffer away triggers this clean. It needs the old
  // address and size, so it has to come before both are overwritten.
  if (message.scratch == 0 && runtime.scratch != 0) {
    ULX_cache_clean(reinterpret_cast<void*>(runtime.scratch), runtime.scratch_size);
  }
  runtime.scratch = message.scratch;
  runtime.scratch_size = message.scratch_size;
  grenn_state.host.config->sample_read = 0;
  grenn_state.host.config->sample_write = 0;
  // A new ring starts unconfigured. A capture-mode message sent before this one is lost and has to
  // be sent again.
  runtime.capture_mode = runtime.capture_options = runtime.capture_options2 = 0;
  runtime.sampling_period = 0;
  grenn_trace(1538, 0, message.ring, message.size, message.scratch, message.scratch_size);
}

void capture_mode(const abi::ControlCaptureMode& message) {
  stop_sampler();
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  // A change of mode also empties the ring: both indices return to 0, and records the host has not
  // read yet are given up.
  grenn_state.host.config->sample_read = 0;
  grenn_state.host.config->sample_write = 0;
  runtime.capture_mode = message.mode;
  runtime.capture_options = message.options;
  runtime.capture_options2 = message.options2;
  runtime.sampling_period = message.period;
  grenn_trace(1539, 0, message.mode, message.options, message.options2, message.period);
}

// Needs a sample ring and, unless bit 1 of capture_options2 is set, a buffer in the first CPMS
// record; otherwise it returns without even a trace. With the bit set, applying the register list
// is enough and the capture is active at once. Without it the CPMS is armed too, and a paused
// capture stays inactive: capture_paused 1 gives capture_active 0.
void capture_start() {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if (runtime.sample_ring == 0) {
    return;
  }
  const bool host_list = (runtime.capture_options2 & 2) != 0;
  if (!host_list && runtime.cpms[0].buffer == 0) {
    return;
  }
  grenn_apply_register_list();
  if (!host_list) {
    grenn_cpms_arm();
    runtime.capture_active = runtime.capture_paused == 0 ? 1 : 0;
  } else {
    runtime.capture_active = 1;
  }
  grenn_trace(1540, !host_list, runtime.capture_active);
}

void capture_stop() {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  runtime.capture_active = 0;
  stop_sampler();
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  drain_cpms();
  grenn_trace(1541, 0);
}

// The message carries nothing itself: the list is read from the configuration block, so the host
// must have filled that in before sending. Entries and count change under one hold of the sampler
// lock.
void copy_register_list() {
  stop_sampler();
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const abi::ConfigBlock& config = *grenn_state.host.config;
  // The host may name up to 512 entries, but the runtime block has room for 224.
  const uint32_t count = std::min<uint32_t>(config.entry_count, abi::kRegisterListEntries);
  for (uint32_t i = 0; i < count; ++i) {
    abi::CounterEntry entry = config.entries[i];
    memcpy(reinterpret_cast<uint8_t*>(&runtime) + offsetof(abi::RuntimeBlock, register_list) +
               i * sizeof(abi::RegisterListEntry),
           &entry, sizeof entry);
  }
  runtime.register_list_count = count;
  grenn_trace(1542, count);
}

void cpms_setup(const abi::ControlCpmsSetup& message) {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  if (message.controls == 0) {
    drain_cpms();
  }
  // Samples under way are drained before the loop replaces the buffers and control addresses.
  grenn_cpms_drain();
  const uint32_t count = std::min<uint32_t>(message.count, abi::kCpmsRecords);
  for (uint32_t i = 0; i < abi::kCpmsRecords; ++i) {
    abi::CpmsRecord& record = runtime.cpms[i];
    const auto* host_entry = reinterpret_cast<const abi::CpmsHostEntry*>(message.entries) + i;
    // The host_entry pointer is formed even when entries is 0, so the order of these tests
    // matters: it is dereferenced only after the count and the address have passed. The loop
    // visits all records, so a setup with fewer entries than the last one also retires the
    // leftovers.
    if (i < count && message.entries != 0 && host_entry->buffer != 0) {
      record.id_low = message.kind;
      record.id_high = message.id;
      record.buffer_size = host_entry->buffer_size;
      record.buffer = host_entry->buffer;
      record.results[0] = host_entry->result_a;
      record.results[1] = host_entry->result_b;
      // The control data has 64 bytes per record, of which offsets 32 and 48 are used: record 2
      // gets controls + 160 and controls + 176.
      record.controls[0] = message.controls + 64 * i + 32;
      record.controls[1] = message.controls + 64 * i + 48;
    } else {
      // The clear starts one byte in, so the first byte of the record survives. The offset and the
      // length depend on the record's layout and must change with it.
      memset(reinterpret_cast<uint8_t*>(&record) + 1, 0, 47);
    }
    grenn_trace(1545, i, record.buffer, record.buffer_size,
                uint64_t{record.id_high} << 16 | record.id_low);
    grenn_trace(1546, i, record.controls[0], record.controls[1], record.results[0],
                record.results[1]);
  }
  grenn_state.cpms_records = count;
  runtime.capture_paused = 0;
}

void cpms_parameters() {
  grenn_cpms_drain();
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const abi::ConfigBlock& config = *grenn_state.host.config;
  for (uint32_t i = 0; i < abi::kCpmsRecords; ++i) {
    // A record holds 256 words, whatever count the host gives.
    const uint32_t count = std::min<uint32_t>(config.cpms[i].count, abi::kCpmsParameterWords);
    for (uint32_t w = 0; w < count; ++w) {
      runtime.cpms[i].parameters[w] = config.cpms[i].words[w];
    }
    // Older words stay in place behind the new ones, and this count marks where the valid ones
    // end: after 10 words and then 4, words 4 to 9 are leftovers.
    runtime.cpms[i].parameter_count = count;
    grenn_trace(1547, i, count);
  }
}

/// A channel leaves one request for host assistance; the last one lets its DM go on.
void unblock(const abi::ControlUnblock& message) {
  auto& channel = *reinterpret_cast<abi::Channel*>(message.channel);
  if (channel.blocked != 0) {
    --channel.blocked;
  }
  if (grenn_scheduler.blocked_channels != 0) {
    --grenn_scheduler.blocked_channels;
  }
  grenn_trace(26, channel.blocked, message.channel);
  // With two requests open, the first answer takes blocked from 2 to 1 and raises nothing; the
  // second reaches 0 and raises the kick event of the channel's DM. A channel number outside the
  // table falls back to DM 0 instead of reading past it.
  if (channel.blocked == 0) {
    const uint32_t number = channel.channel_number;
    const uint32_t dm = number < abi::kChannels ? grenn_scheduler.channels[number].dm : 0;
    grenn_event_raise(grenn_background, dm == 1   ? events::background::kKickDm1
                                        : dm == 2 ? events::background::kKickDm2
                                                  : events::background::kKickDm0);
  }
}

/// Items whose progress the host follows: each waits for its target count.
struct TrackedItem {
  uint32_t progress;
  uint32_t target;
  uint32_t status[4];  // 1 done, 2 failed
};
TrackedItem tracked_items[256];

void tracked_progress(const abi::ControlTracked& message) {
  TrackedItem& item = tracked_items[message.item];
  item.progress = message.progress;
  if (item.progress == item.target) {
    for (uint32_t& word : item.status) {
      word = 1;
    }
    grenn_trace(277, message.item, item.progress);
    item.progress = item.target = 0;
  }
  *reinterpret_cast<volatile uint32_t*>(message.host_word) = message.value;
  // The host word is written whether or not the target was reached, and the clean moves it from
  // the cache to memory.
  ULX_cache_clean(reinterpret_cast<const void*>(message.host_word), sizeof(uint32_t));
}

void tracked_failed(const abi::ControlTracked& message) {
  TrackedItem& item = tracked_items[message.item];
  for (uint32_t& word : item.status) {
    word = 2;
  }
  grenn_trace(283, message.item);
  item.progress = item.target = 0;
  *reinterpret_cast<volatile uint32_t*>(message.host_word) = message.value;
  ULX_cache_clean(reinterpret_cast<const void*>(message.host_word), sizeof(uint32_t));
}

/// The host's answer to a parameter-buffer request: granted with new pages, or done. An answer
/// to a request of an earlier handover, or naming a slot beyond the binding words, is only traced.
void pb_reply(const abi::ControlPbReply& message) {
  grenn_trace(32, message.slot, message.grow, message.sequence);
  // An answer numbered 5 is ignored once the handoff record shows 6. The slot test also keeps the
  // index into binding_words within 0 to 2.
  if (message.sequence != grenn_state.host.handoff->sequence || message.slot > 2) {
    return;
  }
  uint32_t result = 3;
  if (message.grow != 0) {
    // One hold of the lock covers both finding the bound buffer and appending to it, so no other
    // holder can change the binding in between.
    ULX_lock_guard registers(&grenn_state.register_lock);
    if (abi::ParameterBuffer* buffer = grenn_pb_bound(grenn_state.binding_words[0][message.slot])) {
      grenn_pb_list_append(*buffer, message.context);
    }
    result = 2;
  }
  // The answer must be in place before the event is raised, since grenn_interrupt may run at once.
  grenn_state.host.vertex->pb_reply = result;
  grenn_event_raise(grenn_interrupt, events::interrupt::kTaEvents);
}

/// The host's counter sources are brought up; sampling is ready when some active source has a
/// ring.
void sampler_bringup() {
  ULX_lock_guard registers(&grenn_state.register_lock);
  colth_sampler_bringup();
  // With active at 0x5 only sources 0 and 2 are considered, and one of them with a nonzero
  // ring_count is enough. If none has a ring the result is 0, so a bring-up can also turn sampling
  // off.
  uint32_t ready = 0;
  for (unsigned s = 0; s < 32; ++s) {
    const abi::SourceDescriptor* source = grenn_source(s);
    if (((grenn_sources.active >> s) & 1) != 0 && source != nullptr && source->ring_count != 0) {
      ready = 1;
    }
  }
  grenn_state.host.config->source_sampling = ready;
  grenn_sources.ready = ready;
  grenn_trace(1548, ready);
}

/// Every ring of every active source stops, and sampling with it.
void sampler_stop() {
  ULX_lock_guard registers(&grenn_state.register_lock);
  abi::ConfigBlock& config = *grenn_state.host.config;
  grenn_trace(1549, config.source_sampling);
  // The rings are stopped while the options and the active mask still describe them; those are
  // cleared only afterwards.
  grenn_sources_each_ring(colthHALPerfCtrSourceSamplerStop);
  config.source_sampling = 0;
  grenn_sources.ready = 0;
  grenn_sources.options = 0;
  grenn_sources.source0_options = 0;
  grenn_sources.active = 0;
  if (config.previous_values != 0) {
    ULX_cache_clean(reinterpret_cast<void*>(config.previous_values), config.previous_size);
  }
}

// Messages take effect in ring order. A type that no case handles is skipped, not kept: the read
// index moves past it as past the others. Cases that raise an event may return before the other
// thread has acted on it.
void control(const abi::ControlRecord& record) {
  switch (static_cast<abi::Control>(record.type)) {
    case abi::Control::kSampleRing:
      sample_ring(read_as<abi::ControlSampleRing>(record));
      break;
    case abi::Control::kCaptureMode:
      capture_mode(read_as<abi::ControlCaptureMode>(record));
      break;
    case abi::Control::kCaptureStart:
      capture_start();
      break;
    case abi::Control::kCaptureStop:
      capture_stop();
      break;
    case abi::Control::kCopyRegisterList:
      copy_register_list();
      break;
    case abi::Control::kCpmsSetup:
      cpms_setup(read_as<abi::ControlCpmsSetup>(record));
      break;
    case abi::Control::kCpmsParameters:
      cpms_parameters();
      break;
    case abi::Control::kPowerManagement:
      grenn_state.config.power_management = read_as<abi::ControlWord>(record).value;
      if (grenn_state.config.power_management == 0) {
        grenn_power_kick();
      }
      break;
    case abi::Control::kRearmAlarms:
      grenn_event_raise(grenn_power, Bit(pwr::kRearmAlarms));
      break;
    case abi::Control::kEstimatorCopy:
      grenn_event_raise(grenn_power, Bit(pwr::kEstimatorCopy));
      break;
    case abi::Control::kEstimatorChanged:
      grenn_event_raise(grenn_power, Bit(pwr::kEstimatorChanged));
      break;
    case abi::Control::kInitWords: {
      const auto message = read_as<abi::ControlInitWords>(record);
      memcpy(grenn_state.host.runtime->init_words, message.words, sizeof message.words);
      ColthAInitSequence();
      // Written after the sequence, so it replaces whatever the sequence leaves in this register.
      grenn_gpu().Write(gpu::kInterruptEnable, grenn_interrupt_enable_value());
      break;
    }
    case abi::Control::kConfigCopy:
      grenn_state.config_copy_due = 1;
      break;
    case abi::Control::kFirstNotification:
      grenn_state.notification_addresses[0] = read_as<abi::ControlAddress>(record).address;
      break;
    case abi::Control::kSecondNotification:
      grenn_state.notification_addresses[1] = read_as<abi::ControlAddress>(record).address;
      break;
    case abi::Control::kSamplerBringUp:
      sampler_bringup();
      break;
    case abi::Control::kSamplerStop:
      sampler_stop();
      break;
    case abi::Control::kPbReply:
      pb_reply(read_as<abi::ControlPbReply>(record));
      break;
    case abi::Control::kUnblock:
      unblock(read_as<abi::ControlUnblock>(record));
      break;
    case abi::Control::kTrackedProgress:
      tracked_progress(read_as<abi::ControlTracked>(record));
      break;
    case abi::Control::kTrackedFailed:
      tracked_failed(read_as<abi::ControlTracked>(record));
      break;
    case abi::Control::kQueueRelease:
      // The handler gets the record in the ring itself, not a copy. The slot stays reserved only
      // until control() returns and the read index moves on, so the pointer must not be kept.
      colth_queue_release_message(reinterpret_cast<const uint8_t*>(&record));
      break;
    case abi::Control::kMultiplier:
      colth_queue_multiplier_message(reinterpret_cast<const uint8_t*>(&record));
      grenn_event_raise(grenn_power, Bit(pwr::kRearmAlarms));
      break;
    case abi::Control::kHistogram:
      histogram(read_as<abi::ControlHistogram>(record));
      break;
    case abi::Control::kConfigWords:
      grenn_state.config_words[0] = grenn_state.host.config->config_words[0];
      grenn_state.config_words[1] = grenn_state.host.config->config_words[1];
      break;
    default:
      break;
  }
}

// Stops at the snapshot, not at the live write index: records past it have not been invalidated,
// and the cache may hold stale bytes for them.
void control_ring(uint32_t snapshot) {
  colth_ring_invalidate_new(abi::kControlRing, snapshot);
  abi::RingControl& ring = control_of(abi::kControlRing);
  const auto* records = reinterpret_cast<const abi::ControlRecord*>(
      grenn_state.host.runtime->rings[abi::kControlRing].records);
  while ((ring.read & kRingMask) != (snapshot & kRingMask)) {
    control(records[ring.read & kRingMask]);
    ring.read = (ring.read + 1) & kRingMask;
  }
  // Writes the advanced read index back to memory, which frees the slots for the host in one step
  // after the whole batch.
  ULX_cache_clean(&ring, sizeof ring);
}

}  // namespace

/// Invalidates the records that are new since the last pass, in two pieces when they wrap.
void colth_ring_invalidate_new(unsigned ring, uint32_t snapshot) {
  abi::RingControl& control = control_of(ring);
  const auto* records =
      reinterpret_cast<const uint8_t*>(grenn_state.host.runtime->rings[ring].records);
  constexpr size_t kBytes = sizeof(abi::ControlRecord);
  const uint32_t from = control.cleaned & kRingMask;
  const uint32_t to = snapshot & kRingMask;
  if (to == from) {
    control.cleaned = snapshot;  // nothing new to invalidate
    return;
  }
  // With from two short of the ring's end and to at 3, the first call below covers the last 2
  // records and the second the 3 at the start. If to is 0, the second piece is empty.
  if (to > from) {
    ULX_cache_clean_invalidate(records + from * kBytes, (to - from) * kBytes);
  } else {
    ULX_cache_clean_invalidate(records + from * kBytes, (abi::kHostRingRecords - from) * kBytes);
    ULX_cache_clean_invalidate(records, to * kBytes);
  }
  control.cleaned = snapshot;
}

// Compares the indices in the control blocks, not a pass's snapshot, so during a pass it can also
// report records that the pass will not reach.
bool ColthHostRingsPending() {
  for (unsigned ring = 0; ring < kRings; ++ring) {
    const abi::RingControl& control = control_of(ring);
    if ((control.read & kRingMask) != (control.write & kRingMask)) {
      return true;
    }
  }
  return false;
}

void ColthProcessHostRings(uint32_t work) {
  uint32_t snapshots[kRings];
  for (unsigned ring = 0; ring < kRings; ++ring) {
    abi::RingControl& control = control_of(ring);
    // The control block is dropped from the cache first, so that write is fetched from memory. The
    // copies fix the extent of the pass: records added later wait for another one, and a busy host
    // cannot keep this one from ending.
    ULX_cache_clean_invalidate(&control, sizeof control);
    snapshots[ring] = control.write;
  }
  // Copied before a ring is served, so the submission rings work from the counters as they stood
  // at the start of the pass.
  uint32_t counters;
  memcpy(&counters, grenn_state.kick_counters, sizeof counters);
  abi::ConfigBlock& config = *grenn_state.host.config;
  config.ring_pass = 1;
  // Completes the store of ring_pass before the rings are served; the barrier at the end does the
  // same for clearing it.
  arch::DataSyncBarrier();
  grenn_trace(274, work);
  grenn_flush_queue_drain();
  // Control messages run whatever work is, and before the submissions, so an unblock or a queue
  // change already counts for submissions of the same pass. Only work values 0 to 2 go on to the
  // submission rings.
  control_ring(snapshots[abi::kControlRing]);
  bool left = false;
  if (work <= 2) {
    left = colth_submission_rings(snapshots, counters);
  }
  colth_dispatch_cycles();
  Scheduler& scheduler = grenn_scheduler;
  // A barrier wait ends once a ring has unread records or barrier_retry is set. Ending it sets
  // left, so the kick event follows even when the submission rings left nothing over.
  if (scheduler.barrier_wait != 0 && (ColthHostRingsPending() || config.barrier_retry != 0)) {
    scheduler.barrier_wait = 0;
    left = true;
  }
  if (left) {
    grenn_event_raise(grenn_background, events::background::kKicks);
  }
  colth_busy_report();
  config.ring_pass = 0;
  arch::DataSyncBarrier();
}

}  // namespace grenn
