/*
 * Simulates a descriptor-driven engine as seen through its registers and host memory. A driver
 * fills the enqueue and slot registers, then a commit turns them into a list on a queue. One list
 * runs at a time, chosen by queue priority, and a single timer paces its descriptors, the pause
 * after a list and an abort. A descriptor is read from host RAM, loads words into a register image
 * that persists between descriptors, and may then run a byte-wise scale-and-add on that memory.
 * Progress goes into an event FIFO and a debug FIFO, which drive two interrupt lines.
 */
#include "sim/devices/tensa_engine/engine_model.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {
namespace {

namespace engine = tensa::engine;
namespace td = tensa::td;
namespace image = tensa::engine::image;
using tensa::tensa_TD_HEADER_t;

// One past the last queue's register window. An offset below it, less the base and divided by the
// stride, gives a queue index below kQueues.
constexpr uint64_t kQueueEnd = engine::kQueueBase + engine::kQueues * engine::kQueueStride;
constexpr Time kAbortTime = 5 * kMicrosecond;

bool IsIn(uint64_t offset, base::Register32 reg) { return offset == reg.offset; }

}  // namespace

TensaEngine::TensaEngine(Clock& clock, Ram& host_memory)
    : clock_(clock), memory_(host_memory), step_(clock, [this] { RunDescriptor(); }) {
  // The queues start enabled, so a commit runs without any earlier write to the control register.
  control_ = engine::kQueuesEnabled(1);
}

// Counts the running list too, since its entry leaves the queue only when the list is over. A
// queue number out of range throws from at().
uint32_t TensaEngine::Pending(uint32_t queue) const {
  return static_cast<uint32_t>(queues_.at(queue).lists.size());
}

// The value last written to a register that has no behaviour of its own here; one never written
// reads 0.
uint32_t TensaEngine::Stored(uint64_t offset) const {
  const auto found = other_.find(offset);
  return found != other_.end() ? found->second : 0;
}

// Reads are not free of side effects: reading a FIFO's word register removes its oldest entry, so
// a second read gives the next one.
uint64_t TensaEngine::Read(uint64_t offset, unsigned) {
  if (offset >= engine::kQueueBase && offset < kQueueEnd) {
    const uint64_t relative = offset - engine::kQueueBase;
    return QueueRead(relative / engine::kQueueStride, relative % engine::kQueueStride);
  }
  if (IsIn(offset, engine::kEventFifoCount)) {
    return events_.size();
  }
  if (IsIn(offset, engine::kEventFifo)) {
    // An empty FIFO reads as 0, so the count register is what tells an empty FIFO from an entry.
    if (events_.empty()) {
      return 0;
    }
    const uint32_t word = events_.front();
    events_.pop_front();
    return word;
  }
  if (IsIn(offset, engine::kDebugFifoCount)) {
    return debug_events_.size();
  }
  if (IsIn(offset, engine::kDebugFifoWord)) {
    if (debug_events_.empty()) {
      return 0;
    }
    // Popping the word latches its time as well. The two time registers then serve both halves of
    // that same entry, so the word must be read before its time, and events that arrive in between
    // do not disturb it.
    pending_debug_word_ = debug_events_.front().word;
    pending_debug_time_ = debug_events_.front().time;
    debug_events_.pop_front();
    return pending_debug_word_;
  }
  if (IsIn(offset, engine::kDebugFifoTimeLow)) {
    return base::Low32(pending_debug_time_);
  }
  if (IsIn(offset, engine::kDebugFifoTimeHigh)) {
    return base::High32(pending_debug_time_);
  }
  if (IsIn(offset, engine::kTmControl)) {
    return control_;
  }
  if (IsIn(offset, engine::kLastCommitted)) {
    return last_committed_;
  }
  if (IsIn(offset, engine::kTmStatus)) {
    // With the queues disabled the manager fetches nothing more, even under a hung list.
    return engine::kTmIdle(!running_.has_value() || engine::kQueuesEnabled.Get(control_) == 0);
  }
  if (IsIn(offset, engine::kInterruptStatus)) {
    return interrupt_status_;
  }
  if (IsIn(offset, engine::kAbort)) {
    return engine::kAbortRunning(aborting_);
  }
  if (IsIn(offset, engine::kEnqueueAddress)) {
    return enqueue_address_;
  }
  if (IsIn(offset, engine::kEnqueueSize)) {
    return enqueue_size_;
  }
  return Stored(offset);
}

void TensaEngine::Write(uint64_t offset, unsigned, uint64_t value) {
  const auto word = static_cast<uint32_t>(value);
  if (offset >= engine::kQueueBase && offset < kQueueEnd) {
    const uint64_t relative = offset - engine::kQueueBase;
    QueueWrite(relative / engine::kQueueStride, relative % engine::kQueueStride, word);
  } else if (IsIn(offset, engine::kEnqueueAddress)) {
    enqueue_address_ = word;
  } else if (IsIn(offset, engine::kEnqueueSize)) {
    enqueue_size_ = word;
  } else if (IsIn(offset, engine::kEnqueueCommit)) {
    Commit(word);
  } else if (IsIn(offset, engine::kTmControl)) {
    const bool was_enabled = engine::kQueuesEnabled.Get(control_) != 0;
    control_ = word;
    // Only the change from disabled to enabled looks for work. Lists committed while the queues
    // were disabled have been waiting for this.
    if (!was_enabled && engine::kQueuesEnabled.Get(control_) != 0) {
      StartNext();
    }
  } else if (IsIn(offset, engine::kInterruptStatus)) {
    if ((word & engine::kEventsAcknowledged) != 0) {
      events_acknowledged_ = true;
    }
    if ((word & engine::kDebugEventsAcknowledged) != 0) {
      debug_acknowledged_ = true;
    }
    // The whole status goes to 0 whatever bits were written; the bits matter only for the two
    // acknowledgements above.
    interrupt_status_ = 0;
    UpdateLines();
  } else if (IsIn(offset, engine::kAbort)) {
    if (engine::kAbortRunning.Get(word) != 0) {
      Abort(engine::kAbortQueue.Get(word));
    }
  } else if (!IsIn(offset, engine::kEventFifo) && !IsIn(offset, engine::kEventFifoCount)) {
    // Writes to the event FIFO's two registers are dropped. Other offsets without a branch above
    // are remembered, and Stored() returns them where Read() has no case of its own.
    other_[offset] = word;
  }
}

uint32_t TensaEngine::QueueRead(uint32_t queue, uint64_t offset) const {
  const Queue& q = queues_[queue];
  if (offset == engine::kQueuePending.offset) {
    return engine::kPendingLists(q.lists.size());
  }
  if (offset == engine::kQueuePriority.offset) {
    return q.priority;
  }
  for (uint32_t s = 0; s < engine::kSlots; ++s) {
    const engine::SlotRegisters& regs = engine::kSlotRegisters[s];
    const Slot& slot = q.slots[s];
    // The bars are consecutive 32-bit registers, so a byte offset 8 past the first one is bar 2.
    if (offset >= regs.bars.offset && offset < regs.bars.offset + 4 * engine::kBars) {
      return slot.bars[(offset - regs.bars.offset) / 4];
    }
    if (offset == regs.netId.offset) {
      return slot.net_id;
    }
    if (offset == regs.size.offset) {
      return slot.size;
    }
    if (offset == regs.address.offset) {
      return slot.address;
    }
  }
  return 0;
}

void TensaEngine::QueueWrite(uint32_t queue, uint64_t offset, uint32_t value) {
  Queue& q = queues_[queue];
  if (offset == engine::kQueuePriority.offset) {
    // Only the priority field is kept. A new priority counts at the next choice in StartNext() and
    // does not interrupt a list already running.
    q.priority = engine::kPriority.Get(value);
    return;
  }
  for (uint32_t s = 0; s < engine::kSlots; ++s) {
    const engine::SlotRegisters& regs = engine::kSlotRegisters[s];
    Slot& slot = q.slots[s];
    if (offset >= regs.bars.offset && offset < regs.bars.offset + 4 * engine::kBars) {
      slot.bars[(offset - regs.bars.offset) / 4] = value;
    } else if (offset == regs.netId.offset) {
      slot.net_id = value;
    } else if (offset == regs.size.offset) {
      slot.size = value;
    } else if (offset == regs.address.offset) {
      slot.address = value;
    }
  }
}

// The list takes its address, size and net id as the registers stand now, so they must be written
// before the commit and can be reused after it.
void TensaEngine::Commit(uint32_t value) {
  const uint32_t queue = engine::kCommitQueue.Get(value);
  Queue& q = queues_[queue];
  // An enqueue through slot 1 leaves its address in the pair that slot 0's registers hold.
  const uint32_t slot = q.slots[0].address != 0 ? 1 : 0;
  const Slot& chosen = q.slots[slot];
  // The size field holds words less 1: a field of 15 makes the first descriptor 4 x (15 + 1) = 64
  // bytes.
  q.lists.push_back({
      .queue = queue,
      .slot = slot,
      .net_id = engine::kSlotNetId.Get(chosen.net_id),
      .address = enqueue_address_,
      .count = engine::kEnqueueCount.Get(enqueue_size_),
      .first_bytes = 4 * (engine::kEnqueueFirstWordsLess1.Get(enqueue_size_) + 1),
      .bars = chosen.bars,
  });
  clock_.Trace("tensa", "queue {} slot {}: list of {} at {:#x}, net {}", queue, slot,
               q.lists.back().count, enqueue_address_, q.lists.back().net_id);
  StartNext();
}

void TensaEngine::Abort(uint32_t queue) {
  Queue& q = queues_[queue];
  // The running list must go before its queue is cleared, because the normal end of a list pops
  // the front entry of that queue. This is also the way out for a hung list, which never ends by
  // itself.
  if (running_ && running_->list.queue == queue) {
    running_.reset();
    step_.Cancel();
  }
  q.lists.clear();
  // The abort takes a moment, and the next list starts after it.
  aborting_ = true;
  step_.Start(kAbortTime);
}

// Can be called at any moment: it does nothing while a list runs, an abort or pause lasts, or the
// queues are disabled. Callers need not check first.
void TensaEngine::StartNext() {
  if (running_ || aborting_ || pausing_ || engine::kQueuesEnabled.Get(control_) == 0) {
    return;
  }
  Queue* best = nullptr;
  for (Queue& q : queues_) {
    // The strict comparison gives a tie to the lower-numbered queue: with lists waiting at
    // priorities 2, 5 and 5, queue 1 wins.
    if (!q.lists.empty() && (best == nullptr || q.priority > best->priority)) {
      best = &q;
    }
  }
  if (best == nullptr) {
    return;
  }
  const List& list = best->lists.front();
  // A list started without power is only counted; it still runs.
  if (!powered_) {
    ++lists_without_power_;
  }
  running_ = Running{.list = list, .next_address = list.address, .next_bytes = list.first_bytes};
  // The request to hang serves one list. That list occupies running_ with no timer set, so nothing
  // else starts until its queue is aborted.
  if (hang_next_) {
    hang_next_ = false;
    running_->hung = true;
    return;
  }
  step_.Start(0);
}

// The timer's one callback, with two meanings: the end of an abort or pause, or the moment for the
// next descriptor. The flags are tested first to tell them apart.
void TensaEngine::RunDescriptor() {
  if (aborting_ || pausing_) {
    aborting_ = false;
    pausing_ = false;
    StartNext();
    return;
  }
  if (!running_ || running_->hung) {
    return;
  }
  Running& run = *running_;
  // The descriptor's effects and events happen at once, and the time it took is spent afterwards,
  // before whatever comes next.
  const std::optional<Time> took = Execute(run.next_address, run.next_bytes, run.done);
  ++run.done;
  ++descriptors_run_;
  if (took && run.done < run.list.count) {
    step_.Start(*took);
    return;
  }
  // The list is over, by its end or by a descriptor that could not be read.
  Queue& q = queues_[run.list.queue];
  // The front entry is still this list, since commits append at the back. The pop must precede the
  // reset below, as run refers into running_.
  q.lists.pop_front();
  ++lists_run_;
  running_.reset();
  // The next list starts once this one's last descriptor has taken its time.
  pausing_ = true;
  // A descriptor that could not be read has no time of its own and is charged the basic one.
  step_.Start(took.value_or(kDescriptorTime));
}

// Runs one descriptor and returns how long it takes, or nothing if it could not be read, which
// makes the caller end the list.
std::optional<Time> TensaEngine::Execute(uint64_t address, uint32_t bytes, uint32_t index) {
  Running& run = *running_;
  const bool last = index + 1 == run.list.count;
  // The header is unreadable here, so there is neither a task id nor a log mask: both events are
  // posted unconditionally, with the descriptor's index in place of the task.
  if (bytes < td::kHeaderBytes || bytes > td::kMaxBytes || !memory_.Contains(address, bytes)) {
    PostEvent(tensa::TENSA_TM_EVENT_BASE_ADDRESS_ERROR, index);
    PostEvent(tensa::TENSA_TM_EVENT_FINISH_EXECUTION, index);
    return std::nullopt;
  }
  const auto words = memory_.Array<uint32_t>(address, bytes / 4);
  tensa_TD_HEADER_t header{};
  std::copy_n(words.begin(), 7, &header.Hdr0);
  if (td::kExtended.Get(header.Hdr4) != 0) {
    header.Hdr7 = words[7];
  }
  const uint32_t task = td::kTaskId.Get(header.Hdr0);
  // Two masks with a bit per event type: the one in Hdr3 selects what reaches the debug FIFO, the
  // one in Hdr2 what reaches the event FIFO.
  const uint32_t debug = td::kDebugEvents.Get(header.Hdr3);
  const uint32_t log = td::kLogEvents.Get(header.Hdr2);
  if ((debug & td::EventBit(tensa::TENSA_TM_EVENT_START)) != 0) {
    PostDebug(tensa::TENSA_TM_EVENT_START, task);
  }
  if (td::kTaskSwitch.Get(header.Hdr4) != 0 &&
      (debug & td::EventBit(tensa::TENSA_TM_EVENT_TASK_SWITCH)) != 0) {
    PostDebug(tensa::TENSA_TM_EVENT_TASK_SWITCH, task, run.list.queue);
  }
  bool fault = false;
  // The rest is a run of commands, each one word followed by its data. A command with byte offset
  // 0x40 and count field 2 puts three words into image words 16, 17 and 18, and the next command
  // lies four words on.
  for (uint32_t at = header.Bytes() / 4; at < words.size();) {
    const uint32_t command = words[at];
    const uint32_t first = td::kCommandOffset.Get(command) / 4;
    const uint32_t count = td::kCommandCountLess1.Get(command) + 1;
    // Stops at a command that would read past the descriptor or write past the image. Words loaded
    // by earlier commands stay in the image.
    if (at + 1 + count > words.size() || first + count > engine::kImageWords) {
      fault = true;
      break;
    }
    for (uint32_t i = 0; i < count; ++i) {
      image_[first + i] = words[at + 1 + i];
    }
    at += 1 + count;
  }
  uint32_t moved = 0;
  // After a bad command the operation is skipped and moved stays 0, so only the basic time is
  // charged. A fault does not end the list; the next descriptor still follows.
  fault = fault || !Operate(header, moved);
  if (fault && (log & td::EventBit(tensa::TENSA_TM_EVENT_BASE_ADDRESS_ERROR)) != 0) {
    PostEvent(tensa::TENSA_TM_EVENT_BASE_ADDRESS_ERROR, task);
  }
  for (const tensa::eTensaTmEvent event :
       {tensa::TENSA_TM_EVENT_TD_0, tensa::TENSA_TM_EVENT_TD_1, tensa::TENSA_TM_EVENT_TD_2}) {
    if ((debug & td::EventBit(event)) != 0) {
      PostDebug(event, task);
    }
  }
  if ((debug & td::EventBit(tensa::TENSA_TM_EVENT_FINISH_EXECUTION)) != 0) {
    PostDebug(tensa::TENSA_TM_EVENT_FINISH_EXECUTION, task);
  }
  // Only the list's last descriptor updates the commit register and can log the commit and finish
  // events; the others say where the next descriptor lies.
  if (last) {
    last_committed_ =
        engine::kLastCommittedNetId(run.list.net_id) | engine::kLastCommittedTaskId(task);
    if ((log & td::EventBit(tensa::TENSA_TM_EVENT_COMMIT)) != 0) {
      PostEvent(tensa::TENSA_TM_EVENT_COMMIT, task);
    }
    if ((log & td::EventBit(tensa::TENSA_TM_EVENT_FINISH_EXECUTION)) != 0) {
      PostEvent(tensa::TENSA_TM_EVENT_FINISH_EXECUTION, task);
    }
  } else {
    run.next_address = Resolve(td::kNextSelect.Get(header.Hdr6), header.Hdr5);
    run.next_bytes = 4 * (td::kNextSize.Get(header.Hdr1) + 1);
  }
  return kDescriptorTime + moved * kByteTime;
}

// With the relative bit set, the low three bits of select pick one of the running list's bars as
// base. The sum is made in 64 bits and so can pass 4 GiB: 0xFFFFF000 + 0x2000 gives 0x100001000.
uint64_t TensaEngine::Resolve(uint32_t select, uint32_t address) const {
  if ((select & tensa::td::kSelectRelative) == 0) {
    return address;
  }
  return uint64_t{running_->list.bars[select & 7]} + address;
}

uint32_t TensaEngine::ImageWord(base::Register32 reg) const {
  const auto found = image_.find(static_cast<uint32_t>(reg.offset / 4));
  return found != image_.end() ? found->second : 0;
}

// Returns false only for a bad length or memory range. Another operation or a disabled tile
// channel counts as success with nothing moved. Registers that this descriptor did not load keep
// their values from earlier ones.
bool TensaEngine::Operate(const tensa_TD_HEADER_t& header, uint32_t& moved) {
  if (ImageWord(image::kOperation) != image::kOperationScaleAdd) {
    return true;
  }
  const auto enabled = [this](const image::Dma& dma) {
    return image::kDmaEnable.Get(ImageWord(dma.config)) != 0;
  };
  if (!enabled(image::kTileSource) || !enabled(image::kTileDestination)) {
    return true;
  }
  const uint64_t source =
      Resolve(td::kSourceSelect.Get(header.Hdr6), ImageWord(image::kTileSource.address));
  const uint32_t source_bytes = ImageWord(image::kTileSource.length);
  const uint64_t destination =
      Resolve(td::kDestinationSelect.Get(header.Hdr6), ImageWord(image::kTileDestination.address));
  const uint32_t bytes = ImageWord(image::kTileDestination.length);
  const image::Dma kernel_channel = image::KernelSource(0);
  const bool has_kernel = enabled(kernel_channel);
  const uint64_t kernel =
      has_kernel ? Resolve(td::kKernelSelect.Get(header.Hdr6), ImageWord(kernel_channel.address))
                 : 0;
  const uint32_t kernel_bytes = has_kernel ? ImageWord(kernel_channel.length) : 0;
  // The destination's length sets the work; the source may be longer but not shorter. An enabled
  // kernel needs a length above 0, as it is the divisor of the index below.
  if (bytes == 0 || source_bytes < bytes || !memory_.Contains(source, bytes) ||
      !memory_.Contains(destination, bytes) ||
      (has_kernel && (kernel_bytes == 0 || !memory_.Contains(kernel, kernel_bytes)))) {
    return false;
  }
  const auto scale = static_cast<uint8_t>(ImageWord(image::kOperationScale));
  const auto bias = static_cast<uint8_t>(ImageWord(image::kOperationBias));
  // The input is copied first so that overlapping ranges work: with the destination one byte after
  // the source, each result would otherwise become the next input.
  const std::vector<uint8_t> input(memory_.Bytes(source, bytes).begin(),
                                   memory_.Bytes(source, bytes).end());
  const std::span<uint8_t> output = memory_.Bytes(destination, bytes);
  const std::span<uint8_t> weights =
      has_kernel ? memory_.Bytes(kernel, kernel_bytes) : std::span<uint8_t>{};
  for (uint32_t i = 0; i < bytes; ++i) {
    // A short kernel repeats: with 3 bytes, output byte 4 takes weight 1.
    const uint8_t weight = has_kernel ? weights[i % kernel_bytes] : 0;
    // The result wraps at 8 bits: input 200, scale 2, bias 10 and weight 0 make 410, stored as
    // 154.
    output[i] = static_cast<uint8_t>(input[i] * scale + bias + weight);
  }
  moved = bytes;
  return true;
}

// Needs a running list, whose net id goes into the word, so events must be posted before running_
// is reset.
void TensaEngine::PostEvent(uint32_t type, uint32_t task, uint32_t extra) {
  if (events_.size() >= engine::kEventFifoDepth) {
    Fail("the engine's event FIFO overflowed");
  }
  events_.push_back(tensa::_sTensaEventInfo::kTaskId(task) |
                    tensa::_sTensaEventInfo::kNetId(running_->list.net_id) |
                    tensa::_sTensaEventInfo::kType(type) | tensa::_sTensaEventInfo::kExtra(extra));
  // A new event cancels the earlier acknowledgement, so the line stays up until the driver
  // acknowledges again.
  events_acknowledged_ = false;
  UpdateLines();
}

void TensaEngine::PostDebug(uint32_t type, uint32_t task, uint32_t extra) {
  if (debug_events_.size() >= engine::kDebugFifoDepth) {
    return;  // a full debug FIFO drops what comes
  }
  debug_events_.push_back({tensa::_sTensaEventInfo::kTaskId(task) |
                               tensa::_sTensaEventInfo::kNetId(running_->list.net_id) |
                               tensa::_sTensaEventInfo::kType(type) |
                               tensa::_sTensaEventInfo::kExtra(extra),
                           clock_.Ticks()});
  debug_acknowledged_ = false;
  UpdateLines();
}

// A line falls only when its FIFO is empty and its events are acknowledged. FIFO reads do not call
// this, so a driver drains the FIFO first and then acknowledges, which lowers the line.
void TensaEngine::UpdateLines() {
  event_interrupt.Set(!events_.empty() || !events_acknowledged_);
  debug_interrupt.Set(!debug_events_.empty() || !debug_acknowledged_);
}

// The image reads as 0 afterwards, so the next descriptor must load all the registers its
// operation needs. Queues, FIFOs and the control word are left as they are.
void TensaEngine::LosePower() {
  image_.clear();
  other_.clear();
}

}  // namespace sim
