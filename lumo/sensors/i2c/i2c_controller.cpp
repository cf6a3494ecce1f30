#include "lumo/sensors/i2c/i2c_controller.h"

#include <cstring>
#include <new>

#include "lumo/sensors/i2c/i2c_registers.h"
#include "ulmex/drivers/force_wake/dev_force_wakeup.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/syslog/syslog.h"
#include "ulmex/zorvik/zorvik.h"

namespace lumo {

using namespace i2c;

namespace {

constexpr const char* kSource = "I2CController";

ULX_workloop* worker = nullptr;  // "i2c_worker", shared by every controller
constexpr size_t kWorkerStack = 2048;
constexpr unsigned kWorkerPriority = 21;

uint64_t NowUs() { return static_cast<uint64_t>(ULX_timebase_get_time()); }

/// A work item that calls `Method` of the controller.
template <void (I2CController::*Method)()>
int Run(void* self) {
  (static_cast<I2CController*>(self)->*Method)();
  return 0;
}

[[noreturn]] void Stop(int line, const char* what) { ULX_abort("[%s:%d]%s", kSource, line, what); }

constexpr uint32_t kReadEnds = status::kReceiveCount;
constexpr uint32_t kWriteEnds = status::kTransmitEmpty;
constexpr uint32_t kStaleEnds = status::kTransmitEmpty | status::kReceiveCount;

constexpr const char* kCounterNames[] = {"xfers",   "success", "failed",  "bytes",    "irqs",
                                         "cancels", "nacks",   "buserrs", "timeouts", "others"};
static_assert(std::size(kCounterNames) == I2CController::kCounters);
constexpr const char* kPowerNames[] = {"OFF", "ON"};

bool Sent(uint32_t word) { return word <= command::kLastSent; }

}  // namespace

KalpStatus I2CController::init(uint32_t options) {
  if (worker == nullptr) {
    worker = new (std::nothrow) ULX_workloop;
    if (worker == nullptr || ULX_workloop_create(worker, "i2c_worker", nullptr, kWorkerStack,
                                                 kWorkerPriority) != ULX_ST_OK) {
      Stop(__LINE__, "no run loop");
    }
  }
  for (ULX_semaphore& semaphore : done_) {
    ULX_semaphore_init(&semaphore);
  }
  ULX_lock_init(&lock_);
  ULX_dev_configure_mmio(&window_, config_.base, kWindowSize);
  if (ULX_ST_IS_ERROR(ULX_dev_map_registers(&window_))) {
    return KALP_ST_NO_MEMORY;
  }
  if (ULX_interrupt_attach(
          config_.line, [](void* self) { static_cast<I2CController*>(self)->interrupt(); }, this) !=
      ULX_ST_OK) {
    return KALP_ST_ERROR;
  }
  const std::pair<ULX_workitem*, ULX_work_callback> sources[] = {
      {&workSource_, Run<&I2CController::work>},
      {&completionSource_, Run<&I2CController::complete>},
      {&watchdogSource_, Run<&I2CController::watchdog>}};
  for (const auto& [source, callback] : sources) {
    ULX_workloop_item_init(source, callback, this);
    ULX_workloop_item_enable(source, true);
    if (ulx_workloop_add_item(worker, source) != ULX_ST_OK) {
      Stop(__LINE__, "event source");
    }
  }
  watchdogTimer_ = {.callback =
                        [](void* self) {
                          ulx_workitem_signal(&static_cast<I2CController*>(self)->watchdogSource_);
                        },
                    .user = this};
  stopOnTimeout_ = (options & kStopOnTimeout) != 0;
  savedControl_ = registers().Read(kControl);
  powerLog_ = PowerLog(NowUs, powerStates_, {}, 0);
  powerLog_.reset();
  addReports();
  return KALP_ST_OK;
}

// Without the host's buffer (as before it is up) the reports are left out.
void I2CController::addReports() {
  ulx_zorvik_group_add({.key = ULX_zorvik_pack_name("I2Ctraff"),
                        .name = "I2C traffic",
                        .group = "I2C",
                        .unit = ULX_ZORVIK_UNIT_COUNT,
                        .channels = kCounters,
                        .kind = ULX_ZORVIK_ARRAY,
                        .routine = [](void* self, uint32_t channel, uint64_t*) -> uint64_t {
                          return static_cast<I2CController*>(self)->counters_[channel];
                        },
                        .user = this,
                        .names = kCounterNames});
  ulx_zorvik_group_add({.key = ULX_zorvik_pack_name("I2Cpower"),
                        .name = "I2C Power",
                        .group = "I2C",
                        .unit = ULX_ZORVIK_UNIT_MICROSECONDS,
                        .channels = 2,
                        .kind = ULX_ZORVIK_STATE_SET,
                        .routine = [](void* self, uint32_t channel, uint64_t* entries) -> uint64_t {
                          const PowerLog::StateRecord record =
                              static_cast<I2CController*>(self)->powerLog_.read(channel);
                          *entries = record.entries;
                          return record.ticks;
                        },
                        .user = this,
                        .names = kPowerNames});
}

KalpStatus I2CController::submit(uint32_t index, const Transfer& transfer) {
  if (index >= kSlots || transfer.program == nullptr || transfer.program->count > 255) {
    return KALP_ST_BAD_ARGUMENT;
  }
  ULX_lock_guard locked(&lock_);
  Slot& slot = slots_[index];
  if (slot.state == kScheduled || slot.state == kPending || slot.state == kInProgress) {
    return KALP_ST_BUSY;
  }
  slot = Slot{.program = transfer.program,
              .state = kIdle,
              .periodUs = transfer.periodUs,
              .onStart = transfer.onStart,
              .startUser = transfer.startUser,
              .onComplete = transfer.onComplete,
              .completeUser = transfer.completeUser,
              .destination = transfer.destination};
  uint64_t pause = 0;
  if (transfer.program->count != 0 && !computeSegment(slot, 0, pause)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  ULX_semaphore_try(&done_[index]);
  if (transfer.dueAt != 0 || pause != 0) {
    schedule(index, (transfer.dueAt != 0 ? transfer.dueAt : NowUs()) + pause);
  } else {
    slot.state = kPending;
    pending_ |= 1u << index;
  }
  ulx_workitem_signal(&workSource_);
  return KALP_ST_OK;
}

void I2CController::cancel(uint32_t index) {
  if (index >= kSlots) {
    return;
  }
  ULX_lock_guard locked(&lock_);
  Slot& slot = slots_[index];
  slot.cancelRequested = 1;
  // A scheduled slot need not wait for its time to be cancelled.
  if (slot.state == kScheduled) {
    for (uint32_t i = 0; i < dueCount_; ++i) {
      if (due_[i] == index) {
        std::memmove(&due_[i], &due_[i + 1], dueCount_ - i - 1);
        --dueCount_;
        break;
      }
    }
    slot.state = kPending;
    pending_ |= 1u << index;
  }
  ulx_workitem_signal(&workSource_);
}

KalpStatus I2CController::wait(uint32_t index, uint64_t timeoutUs) {
  if (index >= kSlots) {
    return KALP_ST_BAD_ARGUMENT;
  }
  if (ULX_semaphore_wait_timeout(&done_[index], timeoutUs) != ULX_ST_OK) {
    return KALP_ST_TIMEOUT;
  }
  return slots_[index].result;
}

// The due list stays in order of due time; slots due at once keep their order of arrival.
void I2CController::schedule(uint32_t index, uint64_t dueAt) {
  Slot& slot = slots_[index];
  slot.state = kScheduled;
  slot.dueAt = dueAt;
  uint32_t at = dueCount_;
  while (at > 0 && slots_[due_[at - 1]].dueAt > dueAt) {
    --at;
  }
  std::memmove(&due_[at + 1], &due_[at], dueCount_ - at);
  due_[at] = static_cast<uint8_t>(index);
  ++dueCount_;
}

bool I2CController::computeSegment(Slot& slot, uint32_t first, uint64_t& pauseUs) const {
  const Program& program = *slot.program;
  pauseUs = 0;
  while (first < program.count && !Sent(program.words[first])) {
    pauseUs += command::kPause.Get(program.words[first]);
    ++first;
  }
  if (first >= program.count) {
    return false;
  }
  uint32_t received = 0;
  uint32_t bytes = 0;
  uint32_t end = first;
  for (;; ++end) {
    const uint32_t word = program.words[end];
    if (Sent(word)) {
      const uint32_t byte = command::kByte.Get(word);
      received += (word & command::kRead) != 0 ? byte : 0;
      bytes += (word & command::kRead) != 0 ? byte : 1;
    }
    if ((Sent(word) && (word & command::kStop) != 0) || end + 1 == program.count) {
      break;
    }
  }
  if (received > 0xFF || bytes > 0xFF) {
    return false;
  }
  const uint32_t last = program.words[end];
  slot.first = static_cast<uint8_t>(first);
  slot.words = static_cast<uint8_t>(end - first + 1);
  slot.next = static_cast<uint8_t>(end + 1 < program.count ? end + 1 : 0);
  slot.receiveBytes = static_cast<uint8_t>(received);
  slot.bytes = static_cast<uint8_t>(bytes);
  slot.lastStopRead = (last & command::kStop) != 0 && (last & command::kRead) != 0;
  slot.endsWithRead = (last & command::kRead) != 0;
  return true;
}

void I2CController::work() {
  ULX_lock_guard locked(&lock_);
  if (busy_) {
    workWhileBusy_ = true;
    return;
  }
  workWhileBusy_ = false;
  const uint64_t now = NowUs();
  uint32_t ready = 0;
  while (ready < dueCount_ && slots_[due_[ready]].dueAt <= now) {
    slots_[due_[ready]].state = kPending;
    pending_ |= 1u << due_[ready];
    ++ready;
  }
  std::memmove(&due_[0], &due_[ready], dueCount_ - ready);
  dueCount_ -= ready;
  while (pending_ != 0 && !busy_) {
    startSlot(static_cast<uint32_t>(__builtin_ctz(pending_)));
  }
  if (!busy_) {
    if (dueCount_ != 0) {
      armWatchdog(slots_[due_[0]].dueAt - now);
    }
    if (powered_) {
      powerDown();
    }
  }
}

void I2CController::startSlot(uint32_t index) {
  pending_ &= ~(1u << index);
  current_ = index;
  Slot& slot = slots_[index];
  slot.state = kInProgress;
  if (slot.onStart != nullptr) {
    slot.onStart(slot.startUser, index);
  }
  if (slot.cancelRequested != 0 || slot.program->count == 0) {
    slot.result = slot.program->count == 0 ? KALP_ST_OK : KALP_ST_CANCELLED;
    finish(index);
    return;
  }
  program(slot);
}

// The status is cleared before the words go in, and the end interrupts of an earlier segment
// after, so that only this segment's end can raise them.
void I2CController::program(Slot& slot) {
  if (!powered_) {
    powerUp();
  }
  const base::RegisterBlock block = registers();
  {
    ULX_interrupt_guard masked;
    block.Write(kStatus, status::kIdle);
    for (uint32_t i = slot.first; i < slot.first + slot.words; ++i) {
      if (Sent(slot.program->words[i])) {
        block.Write(kTransmitFifo, slot.program->words[i]);
      }
    }
    block.Write(kControl, slot.endsWithRead
                              ? control::kReceiveCount.Set(savedControl_, slot.receiveBytes)
                              : savedControl_);
    block.Write(kInterruptMask, interruptMask_ | (slot.endsWithRead ? kReadEnds : kWriteEnds));
    block.Write(kStatus, kStaleEnds);
    slot.timedOut = 0;
  }
  ULX_interrupt_enable(config_.line);
  armWatchdog(kWatchdogUs);
  busy_ = true;
}

// Interrupt context.
void I2CController::interrupt() {
  ++counters_[kInterrupts];
  if (!busy_) {
    ULX_log_printf(5, kSource, __LINE__, "interrupt while idle");
  }
  Slot& slot = slots_[current_];
  if (slot.state != kInProgress) {
    Stop(__LINE__, "slot not in progress");
  }
  const base::RegisterBlock block = registers();
  const uint32_t bits = block.Read(kStatus);
  if ((bits & status::kAnyError) == 0) {
    block.Write(kStatus, bits);
  }
  const uint32_t fifo = block.Read(kFifoLevels);
  const uint32_t received = levels::kReceiveWaiting.Get(fifo);
  const uint32_t unsent = levels::kTransmitWaiting.Get(fifo);
  const bool complete =
      (received == slot.receiveBytes && unsent == 0) ||
      (!slot.lastStopRead && (slot.endsWithRead ? received >= slot.receiveBytes : unsent == 0));
  slot.lastStatus = bits;
  slot.lastLevels = fifo;
  if (complete && (bits & status::kTransferDone) != 0) {
    block.Write(kInterruptMask, status::kIdle);
  } else if (complete || (bits & status::kAnyError) != 0) {
    block.Write(kInterruptMask, 0);
    ULX_interrupt_disable(config_.line);
    ulx_workitem_signal(&completionSource_);
  } else {
    armWatchdog(kWatchdogUs);
  }
}

void I2CController::watchdog() {
  if (!busy_) {
    work();
    return;
  }
  ULX_interrupt_disable(config_.line);
  Slot& slot = slots_[current_];
  slot.timedOut = 1;
  slot.lastStatus = registers().Read(kStatus);
  slot.lastLevels = registers().Read(kFifoLevels);
  ulx_workitem_signal(&completionSource_);
}

KalpStatus I2CController::classify(Slot& slot) {
  const uint32_t bits = slot.lastStatus;
  KalpStatus result = KALP_ST_OK;
  if ((bits & status::kAnyError) != 0) {
    if ((bits & status::kNoAcknowledge) != 0) {
      ++counters_[kNoAcknowledges];
      result = kI2cNoAcknowledge;
    } else if ((bits & status::kBusErrors) != 0) {
      ++counters_[kBusErrors];
      result = kI2cBusError;
    } else {
      ++counters_[kOtherErrors];
      result = kI2cOtherError;
    }
  } else if (levels::kTransmitWaiting.Get(slot.lastLevels) != 0 ||
             levels::kReceiveWaiting.Get(slot.lastLevels) != slot.receiveBytes) {
    result = kI2cCountMismatch;
  }
  if (slot.timedOut != 0 && (bits & status::kAnyError) == 0) {
    ++counters_[kTimeouts];
    if (stopOnTimeout_) {
      Stop(__LINE__, "unexpected i2c timeout");
    }
  }
  if (result != KALP_ST_OK) {
    resetFifos();
  }
  return result;
}

void I2CController::collect(Slot& slot) {
  counters_[kBytes] += slot.bytes;
  for (uint32_t i = 0; i < slot.receiveBytes; ++i) {
    const auto byte = static_cast<uint8_t>(registers().Read(kReceiveFifo));
    if (slot.destination != nullptr) {
      slot.destination[slot.receiveOffset + i] = byte;
    }
  }
}

void I2CController::complete() {
  {
    ULX_lock_guard locked(&lock_);
    if (!busy_) {
      return;
    }
    ULX_timer_cancel(&watchdogTimer_);
    Slot& slot = slots_[current_];
    slot.result = classify(slot);
    uint64_t pause = 0;
    const uint32_t offset = slot.receiveOffset + slot.receiveBytes;
    if (slot.result == KALP_ST_OK) {
      collect(slot);
    }
    busy_ = false;
    if (slot.result == KALP_ST_OK && slot.cancelRequested != 0 && slot.next != 0) {
      slot.result = KALP_ST_CANCELLED;  // the segments that have not run never will
    }
    if (slot.result != KALP_ST_OK || slot.next == 0 || !computeSegment(slot, slot.next, pause)) {
      finish(current_);
    } else {
      slot.continuing = 1;
      slot.receiveOffset = static_cast<uint8_t>(offset);
      if (pause != 0) {
        schedule(current_, NowUs() + pause);
      } else {
        slot.state = kPending;
        pending_ |= 1u << current_;
      }
    }
  }
  work();
}

void I2CController::finish(uint32_t index) {
  Slot& slot = slots_[index];
  slot.continuing = 0;
  slot.completedAt = NowUs();
  const bool cancelled = slot.cancelRequested != 0;
  slot.state = cancelled ? kCancelled : kFinished;
  if (slot.onComplete != nullptr) {
    slot.onComplete(slot.completeUser, index);
  }
  ++counters_[kTransfers];
  if (cancelled && slot.result == KALP_ST_CANCELLED) {
    ++counters_[kCancels];
  } else if (slot.result == KALP_ST_OK) {
    ++counters_[kSuccesses];
  } else {
    ++counters_[kFailures];
  }
  if (slot.periodUs != 0 && !cancelled) {
    uint64_t pause = 0;
    computeSegment(slot, 0, pause);
    slot.receiveOffset = 0;
    schedule(index, slot.completedAt + slot.periodUs + pause);
  }
  ULX_semaphore_signal(&done_[index]);
}

void I2CController::armWatchdog(uint64_t us) {
  ULX_timer_call_after(&watchdogTimer_, static_cast<int64_t>(us));
}

void I2CController::resetFifos() {
  registers().Write(kFifoControl, fifo_control::kFlush);
  registers().Write(kStatus, ~0u);
}

void I2CController::powerUp() {
  powered_ = true;
  if (config_.forceWake != nullptr) {
    ULX_dev_control(config_.forceWake, ULX_FORCE_WAKE_ASSERT);
  }
  powerLog_.setState(1);
  if (config_.pmgr != nullptr) {
    ULX_pmgr_set_ps(config_.pmgr, config_.block, ULX_PMGR_PS_ON);
  }
}

void I2CController::powerDown() {
  powered_ = false;
  if (config_.forceWake != nullptr) {
    ULX_dev_control(config_.forceWake, ULX_FORCE_WAKE_DEASSERT);
  }
  powerLog_.setState(0);
  if (config_.pmgr != nullptr) {
    ULX_pmgr_set_ps(config_.pmgr, config_.block, ULX_PMGR_PS_OFF);
  }
}

}  // namespace lumo
