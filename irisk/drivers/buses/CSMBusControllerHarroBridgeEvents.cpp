// The camera bridge's I2C controller: synchronous transfers, completions, NACKs, errors and
// watermark warnings, and the flushes that recover from them.

#include <algorithm>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/buses/harro_bridge_registers.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

// Carries a synchronous transfer from queueing to its result, and handles the bridge's events that
// end or disturb it. Transfer queues a request, triggers it and sleeps on completion_; XenProcess
// or ErrNackSignal then sets transferState_ and signals. Transfer holds controllerLock_ while it
// sleeps, so the code that completes a transfer may take queueLock_ but not controllerLock_. Where
// both are needed, controllerLock_ comes first. The queue, issued_, processed_ and fifoOccupancy_
// of a priority describe the same commands, so QueueFlush resets them together.
constexpr int kReadFlushTries = 10;

// The time code is cut to its low 32 bits, so an absolute stamp wraps. A difference such as now -
// start in Transfer still comes out right while it is below 2^32 ticks.
float Seconds(uint64_t timeCode) { return ClockToSecondConvert(static_cast<uint32_t>(timeCode)); }

}  // namespace

// A read that is too long is refused before anything is queued, since its data has to come back
// through a single ReadFifoDrain.
uint32_t CSMBusControllerHarroBridge::ReadInternal(uint16_t address, const uint8_t* subAddr,
                                                   uint64_t subAddrLen, uint8_t* data,
                                                   uint64_t dataLen, uint32_t timeout,
                                                   eHarroSibPriority priority) {
  if (dataLen > kMaxReadBytes) {
    return kFailed;
  }
  return Transfer(true, address, subAddr, subAddrLen, data, dataLen, timeout, priority);
}

// The cast only serves the signature shared with reads; Transfer itself never writes through data.
uint32_t CSMBusControllerHarroBridge::WriteInternal(uint16_t address, const uint8_t* subAddr,
                                                    uint64_t subAddrLen, const uint8_t* data,
                                                    uint64_t dataLen, uint32_t timeout,
                                                    eHarroSibPriority priority) {
  return Transfer(false, address, subAddr, subAddrLen, const_cast<uint8_t*>(data), dataLen, timeout,
                  priority);
}

// Holds controllerLock_ for the whole transfer, the wait included, so that completion_ serves one
// synchronous transfer at a time. Trigger and QueueFlush take the same lock again from here, so it
// has to be recursive. The result is kOk, kFailed after a NACK or a failed fetch, kTryAgain when
// the second attempt times out, or the code with which the batch was refused.
uint32_t CSMBusControllerHarroBridge::Transfer(bool read, uint16_t address, const uint8_t* subAddr,
                                               uint64_t subAddrLen, uint8_t* data, uint64_t dataLen,
                                               uint32_t timeout, eHarroSibPriority priority) {
  if (!Usable()) {
    return kFailed;
  }
  const char* function = read ? "ReadInternal" : "WriteInternal";
  if (timeout == kDefaultTimeout) {
    timeout = kTimeoutTicks;
  }
  // A timeout of 0 still waits one tick. The upper limit keeps the cast to int positive:
  // 0x80000000 becomes 0x7FFFFFFE, not a negative wait.
  const int ticks = timeout == 0 ? 1 : static_cast<int>(std::min<uint32_t>(timeout, 0x7FFFFFFE));
  const uint32_t subValue = SubAddrValue(subAddr, subAddrLen);
  vrm::CScopedLock lock(controllerLock_);
  // A refused batch is tried again without a word; a time-out is announced.
  bool announce = false;
  // There are two attempts at most: with attempt at 1, each path through the body returns.
  for (int attempt = 0;; ++attempt) {
    const uint64_t start = IspTimeCodeGet();
    if (announce) {
      vrm::CLogger::Print("%s: TS: %f wr (%#02x, %#04x, %zu B) fail, retry %d\n", Name(),
                          static_cast<double>(Seconds(start)), address, subValue,
                          static_cast<size_t>(dataLen), attempt);
    }
    uint32_t result =
        EnqueueOps(read, address, subAddr, subAddrLen, data, dataLen, priority, false, 0, 0);
    if (result == kOk) {
      // A late signal from an earlier transfer would end this wait at once. It has to be cleared
      // before Trigger, because the new completion may come as soon as the batch is sent.
      vrm::os::SemaphoreClear(completion_);
      result = Trigger(false, kI2CUpdateNone, completion_);
    }
    if (result != kOk) {
      if (attempt != 0) {
        if (read) {
          vrm::CLogger::Print("    %s:%s Over RETRYCOUNT\n", Name(), function);
        }
        return result;
      }
      continue;
    }
    // A signal only says that the request has ended. transferState_, set before the signal, tells
    // whether it succeeded, and a failure is returned without a second attempt.
    if (vrm::os::SemaphoreWait(completion_, ticks)) {
      if (transferState_ == kDone) {
        return kOk;
      }
      if (read) {
        ReadFifoFlush(priority);
      }
      return kFailed;
    }
    const uint64_t now = IspTimeCodeGet();
    vrm::CLogger::Print("%s:%s TS: %f delta: %.2fms (%#02x, %#04x) %ums TO\n", Name(), function,
                        static_cast<double>(Seconds(now)),
                        static_cast<double>(Seconds(now - start)) * 1000.0, address, subValue,
                        timeout);
    // The timed-out request still sits in the queue. Dropping it and restarting the counters lets
    // the second attempt begin with an empty queue and matching ids.
    QueueFlush(priority);
    if (read) {
      // Its data may still come, and would be taken for the next read's.
      ReadFifoFlush(priority);
    }
    announce = true;
    if (attempt != 0) {
      if (read) {
        vrm::CLogger::Print("    %s:%s Over RETRYCOUNT\n", Name(), function);
      }
      return kTryAgain;
    }
  }
}

// Fetches the data of one finished read from the read FIFO of its priority. XenProcess calls it in
// completion order, so the bytes at the front belong to the request being retired.
uint32_t CSMBusControllerHarroBridge::ReadFifoDrain(uint8_t* buffer, uint64_t size,
                                                    eHarroSibPriority priority) {
  if (size > kMaxReadBytes) {
    VRM_ERROR("%s: %s %s Size %u B greater than max %u B", Name(), "ReadFifoDrain",
              PriorityName(priority), static_cast<unsigned>(size),
              static_cast<unsigned>(kMaxReadBytes));
  }
  const uint16_t fifo = SibRegister(sib::kReadFifo[priority]);
  // The register address goes out high byte first: 0x1234 is sent as 0x12, 0x34.
  const uint8_t address[2] = {static_cast<uint8_t>(fifo >> 8), static_cast<uint8_t>(fifo)};
  const uint32_t result =
      spmi_ != nullptr ? spmi_->ReadInternal(1, spmi_->CompletionSemaphoreGet(), kTimeoutTicks,
                                             kSlave, address, 2, buffer, size, false)
                       : kFailed;
  if (result != kOk) {
    VRM_ERROR("%s: %s SPMI rd %u B fail", Name(), "ReadFifoDrain", static_cast<unsigned>(size));
  }
  return result;
}

// Repeats the flush until the level register reads zero, at most ten times with one tick between
// tries. The result of the write is not looked at, because the level read back decides.
uint32_t CSMBusControllerHarroBridge::ReadFifoFlush(eHarroSibPriority priority) {
  const uint8_t flush =
      priority == kSibHighPriority ? sib::manual::kFlushHpRead : sib::manual::kFlushLpRead;
  for (int attempt = 0; attempt < kReadFlushTries; ++attempt) {
    if (attempt != 0) {
      vrm::os::TaskDelay(1);
    }
    uint8_t level = 1;
    SpmiByteWrite(SibRegister(sib::kManualFifoControl), flush);
    if (SpmiByteRead(SibRegister(sib::kReadLevel[priority]), level) == kOk && level == 0) {
      return kOk;
    }
  }
  vrm::CLogger::Print("%s: %s Read FIFO flush fail after %u tries\n", Name(), "ReadInternal",
                      kReadFlushTries);
  return kFailed;
}

// Retires requests in issue order until processed_ agrees with the id of the last command that
// interrupted. With an id mask of 0x0F, processed_ at 14 and a last id of 1, it takes off ids 15,
// 0 and 1. Requests that asked for no interrupt are retired along with the next one that did.
void CSMBusControllerHarroBridge::XenProcess(eHarroSibPriority priority) {
  vrm::CScopedLock lock(queueLock_);
  uint8_t last = 0;
  if (SpmiByteRead(SibRegister(sib::kLastInterruptId[priority]), last) != kOk) {
    VRM_ERROR("%s: %s %s LAST_INT_CMD_ID read failed", Name(), "XenProcess",
              PriorityName(priority));
    return;
  }
  vrm::CFifo& queue = *priorityQueue_[priority];
  // Every request up to the one that interrupted is done; a queue as deep as the ids reach is
  // drained as far as that, so that an id can never stand for two of them.
  while (queue.Count() != 0 && (((processed_[priority] ^ last) & commandIdMask_) != 0 ||
                                queue.Count() >= QueueDepthLimit())) {
    // Counted up first, so that it equals the id which BatchSend gave to the request at the front.
    ++processed_[priority];
    auto* request = static_cast<sHarroSMBRequest*>(queue.Get());
    sSMBRequest& r = request->base;
    const uint8_t count = processed_[priority] & commandIdMask_;
    // A mismatch is only reported; the request is still retired, so the count and the queue keep
    // moving together.
    if (request->commandId != count) {
      vrm::CLogger::Print("%s: %s %s CMD ID mismatch! ID req %u cnt %u\n", Name(), "XenProcess",
                          PriorityName(priority), request->commandId, count);
    }
    // ErrNackSignal zeroes the semaphore of a refused request. Such a request is passed over here,
    // so its waiter is not signalled twice and no read data is fetched for it.
    if (r.semaphore != 0) {
      uint32_t fetched = kOk;
      if (r.IsRead()) {
        fetched = ReadFifoDrain(r.data.bytes, r.dataLen, priority);
      }
      // The state must be written before the signal, since Transfer reads it as soon as it wakes.
      // Requests with another semaphore leave it alone.
      if (r.semaphore == completion_) {
        transferState_ = fetched == kOk ? kDone : kFailedState;
      }
      vrm::os::SemaphoreSignal(r.semaphore);
    }
    const uint16_t bytes = request->fifoBytes;
    // TriggerLocked may have replaced the occupancy with the bridge's own, lower figure. Stopping
    // at zero keeps 5 - 9 from wrapping to 65532.
    fifoOccupancy_[priority] = static_cast<uint16_t>(
        fifoOccupancy_[priority] > bytes ? fifoOccupancy_[priority] - bytes : 0);
    RequestReturn(request);
  }
}

// True once the bridge reads as idle, with a second look if the first fails or shows it busy. A
// failed read counts as busy. Even the quick path sleeps one tick.
bool CSMBusControllerHarroBridge::BusyCheck() {
  uint8_t busy = 0;
  bool read = SpmiByteRead(SibRegister(sib::kBusy), busy) == kOk;
  vrm::os::TaskDelay(1);
  if (!read || busy != 0) {
    read = SpmiByteRead(SibRegister(sib::kBusy), busy) == kOk;
    vrm::os::TaskDelay(1);
  }
  if (!read || busy != 0) {
    VRM_ERROR("%s: %s bridge busy %#02x after %u try, can't recover", Name(), "BusyCheck", busy,
              2u);
    return false;
  }
  return true;
}

// Throws away what is queued for one priority, on both sides: first the requests held here, then
// the commands in the bridge. Flushed requests are not signalled; Transfer calls this after it has
// stopped waiting.
uint32_t CSMBusControllerHarroBridge::QueueFlush(eHarroSibPriority priority) {
  vrm::CScopedLock lock(controllerLock_);
  vrm::CScopedLock queueLock(queueLock_);
  // With both counters at zero the next request gets id 1, and XenProcess again expects 1 first.
  issued_[priority] = 0;
  processed_[priority] = 0;
  fifoOccupancy_[priority] = 0;
  while (auto* request = static_cast<sHarroSMBRequest*>(priorityQueue_[priority]->Get())) {
    const sSMBRequest& r = request->base;
    vrm::CLogger::Print("%s: %s %s %s ID %2u (%#02x, %#04x, %2zu B) %s\n", Name(), "QueueFlush",
                        r.IsRead() ? "READ " : "WRITE", PriorityName(priority), request->commandId,
                        r.address, SubAddrValue(r), static_cast<size_t>(r.dataLen),
                        r.synchronous != 0 ? "SYNC" : "ASYNC");
    RequestReturn(request);
  }
  // The skip is written only while the SIB is paused and idle, so that it does not cut into a
  // command on the bus.
  if (SpmiByteWrite(SibRegister(sib::kControl), sib::kPause) != kOk) {
    VRM_ERROR("%s: %s: SIB pause failed", Name(), "QueueFlush");
  } else if (BusyCheck()) {
    const uint8_t skip = priority == kSibHighPriority ? sib::manual::kSkipHp : sib::manual::kSkipLp;
    if (SpmiByteWrite(SibRegister(sib::kManualFifoControl), skip) != kOk) {
      VRM_ERROR("%s: MAN_FIFO_CTRL write failed", Name());
    }
  }
  // Written whatever happened above, so that a failed pause or skip does not leave the SIB
  // stopped. Only this write decides the result.
  const uint32_t result = SpmiByteWrite(SibRegister(sib::kControl), sib::kRun);
  if (result != kOk) {
    VRM_ERROR("%s: %s: SIB unpause failed", Name(), "QueueFlush");
  }
  return result;
}

// Handles a NACK: confirms that it is this SIB's, takes the refused command out of the bridge's
// FIFO, then fails the matching request through ErrNackSignal. A kFailed result also covers the
// case that the event was for another SIB.
uint32_t CSMBusControllerHarroBridge::NackProcess() {
  const uint32_t n = SibIndex();
  uint8_t event = 0;
  if (SpmiByteRead(sib::kEvent, event) != kOk) {
    VRM_ERROR("%s: %s EVENT read failed", Name(), "NackProcess");
    return kFailed;
  }
  // The event register has one bit per SIB, and the NACK vector is registered without a SIB
  // offset, so another SIB's NACK can lead here. For SIB 2, an event of 0x04 is its own and 0x02
  // is not.
  if ((event >> n & 1) == 0) {
    return kFailed;
  }
  uint32_t result = kOk;
  uint8_t info0 = 0;
  if (SpmiByteRead(SibRegister(sib::kNackInfo0), info0) != kOk) {
    VRM_ERROR("%s: NACK_INFO0 read failed", Name());
    result = kFailed;
  } else if ((info0 & 0x80) == 0) {
    VRM_ERROR("%s: %s EVENT %#02x, INFO %#02x, Invalid NACK!", Name(), "NackProcess", event, info0);
    result = kFailed;
  } else {
    ++errDetected_;
    uint8_t info1 = 0;
    if (SpmiByteRead(SibRegister(sib::kNackInfo1), info1) != kOk) {
      VRM_ERROR("%s: NACK_INFO1 read failed", Name());
      result = kFailed;
    } else {
      if (!BusyCheck()) {
        return kOk;
      }
      // The top bit gives the priority and the low bits the id: 0x83 is id 3 in the HP queue.
      const bool high = (info1 & 0x80) != 0;
      // The plain skip empties the FIFO: with commands behind the refused one, only it goes, so
      // that a NACK fails its own command and the rest of its batch still reaches the bus.
      const bool queued = CmdFifoOccupancyGet(high ? kSibHighPriority : kSibLowPriority) != 0;
      const uint8_t skip = high ? (queued ? sib::manual::kSkipHpQueued : sib::manual::kSkipHp)
                                : (queued ? sib::manual::kSkipLpQueued : sib::manual::kSkipLp);
      if (SpmiByteWrite(SibRegister(sib::kManualFifoControl), skip) != kOk) {
        VRM_ERROR("%s: %s FIFO ctrl skip cmd failed, %#02x", Name(), "NackProcess", skip);
      }
      ErrNackSignal(static_cast<uint8_t>(info1 & commandIdMask_), high);
    }
  }
  // Only this SIB's bit is written, so that events of the other SIBs stay pending for their own
  // handlers.
  if (SpmiByteWrite(sib::kEventClear, static_cast<uint8_t>(1u << n)) != kOk) {
    VRM_ERROR("%s: %s SIB_%zu EVENT clear failed", Name(), "NackProcess", static_cast<size_t>(n));
  }
  return result;
}

// Ends the wait for a refused request without removing it. Removing it here would put processed_
// out of step with the queue, since XenProcess advances the count once per request taken off.
void CSMBusControllerHarroBridge::ErrNackSignal(uint8_t id, bool highPriority) {
  vrm::CScopedLock lock(queueLock_);
  vrm::CFifo& queue = *priorityQueue_[highPriority ? kSibHighPriority : kSibLowPriority];
  for (uint64_t i = 0; i < queue.Count(); ++i) {
    auto* request = static_cast<sHarroSMBRequest*>(queue.PeekByIndex(i));
    if ((request->commandId & commandIdMask_) != id) {
      continue;
    }
    sSMBRequest& r = request->base;
    if (r.semaphore != 0) {
      if (r.semaphore == completion_) {
        transferState_ = kFailedState;
      }
      vrm::os::SemaphoreSignal(r.semaphore);
    } else {
      vrm::CLogger::Print("%s: %s Async transaction ID %u failed ((%#02x) @ %#04x)!\n", Name(),
                          "ErrNackSignal", id, r.address, SubAddrValue(r));
    }
    // It stays queued until the bridge reports it done.
    r.semaphore = 0;
    return;
  }
  vrm::CLogger::Print("%s: %s no matching nack CMD_ID (%u), possible flush?\n", Name(),
                      "ErrNackSignal", id);
}

// Reads the error registers, clears what it found and skips or flushes the FIFOs that ERROR_1
// names. The variables start at zero, so a register that cannot be read is treated as showing no
// error.
void CSMBusControllerHarroBridge::ErrProcess() {
  ++errDetected_;
  uint8_t error0 = 0;
  uint8_t error1 = 0;
  uint8_t info = 0;
  if (SpmiByteRead(SibRegister(sib::kEventError0), error0) != kOk) {
    VRM_ERROR("%s: %s SIB_EVENT_ERROR_0 read failed\n", Name(), "ErrProcess");
  }
  if (SpmiByteRead(SibRegister(sib::kEventError1), error1) != kOk) {
    VRM_ERROR("%s: %s SIB_EVENT_ERROR_1 read failed\n", Name(), "ErrProcess");
  }
  if (SpmiByteRead(SibRegister(sib::kLastCommandInfo), info) != kOk) {
    VRM_ERROR("%s: %s LAST_COMMAND_INFO read failed", Name(), "ErrProcess");
  } else {
    VRM_ERROR("%s: %s LAST_COMMAND_INFO ID %u PRIO %s", Name(), "ErrProcess", info & commandIdMask_,
              (info & 0x80) != 0 ? "HP" : "LP");
  }
  if (error0 != 0) {
    if (SpmiByteWrite(SibRegister(sib::kEventError0), 0) != kOk) {
      VRM_ERROR("%s: %s SIB_EVENT_ERROR_0 clear failed\n", Name(), "ErrProcess");
    }
    VRM_ERROR("%s: %s Got an ERROR_0 event %#02x", Name(), "ErrProcess", error0);
  }
  if (error1 == 0) {
    return;
  }
  // Read before any skip, because the values choose between the plain and the queued skip and are
  // reported at the end as they stood at the error.
  const uint16_t lp = CmdFifoOccupancyGet(kSibLowPriority);
  const uint16_t hp = CmdFifoOccupancyGet(kSibHighPriority);
  if ((error1 & 0x0F) != 0 && BusyCheck()) {
    const uint16_t control = SibRegister(sib::kManualFifoControl);
    if ((error1 & 1) != 0) {
      const uint8_t skip = lp != 0 ? sib::manual::kSkipLpQueued : sib::manual::kSkipLp;
      if (SpmiByteWrite(control, skip) != kOk) {
        VRM_ERROR("%s: %s Cmd FIFO ctrl skip cmd failed, %#02x", Name(), "ErrProcess", skip);
        return;
      }
    }
    if ((error1 & 2) != 0) {
      const uint8_t skip = hp != 0 ? sib::manual::kSkipHpQueued : sib::manual::kSkipHp;
      if (SpmiByteWrite(control, skip) != kOk) {
        VRM_ERROR("%s: %s Cmd FIFO ctrl skip cmd failed, %#02x", Name(), "ErrProcess", skip);
        return;
      }
    }
    if ((error1 & 0x0C) != 0) {
      // Both read flushes go out in one write: error bit 4 alone gives 0x2D, bit 8 alone 0x8D, and
      // both together 0xAD.
      const auto flush =
          static_cast<uint8_t>(((error1 & 8) != 0 ? 0x80 : 0) | ((error1 & 4) != 0 ? 0x2D : 0x0D));
      if (SpmiByteWrite(control, flush) != kOk) {
        VRM_ERROR("%s: %s Read FIFO ctrl flush cmd failed, %#02x", Name(), "ErrProcess", flush);
      }
    }
  }
  if (SpmiByteWrite(SibRegister(sib::kEventError1), 0) != kOk) {
    VRM_ERROR("%s: %s SIB_EVENT_ERROR_1 clear failed\n", Name(), "ErrProcess");
  }
  VRM_ERROR("%s: %s Got an ERROR_1 event %#02x, occ LP %u HP %u", Name(), "ErrProcess", error1, lp,
            hp);
}

// Only reports: it logs the fill levels and the watermark warnings, then resets the warnings. No
// request is touched, and a failed level read does not stop the warnings from being handled.
void CSMBusControllerHarroBridge::WarnProcess() {
  uint8_t levels[3] = {};
  // One read covers three neighbouring registers, printed as HPW, LPR and HPR. LPW lies outside it
  // and is fetched on its own.
  if (SpmiRead(SibRegister(sib::kCommandOccupancy[1]), levels, sizeof levels) != kOk) {
    vrm::CLogger::Print("%s: %s SIB_OCCUPANCY read failed\n", Name(), "WarnProcess");
  } else {
    vrm::CLogger::Print("%s: %s Occupancy: LPW %u HPW %u LPR %u HPR %u\n", Name(), "WarnProcess",
                        CmdFifoOccupancyGet(kSibLowPriority), levels[0], levels[1], levels[2]);
  }
  uint8_t warnings[4] = {};
  if (SpmiRead(SibRegister(sib::kOverflowWarn), warnings, sizeof warnings) != kOk) {
    vrm::CLogger::Print("%s: %s SIB_EVENT_OFLOW_WARN read failed\n", Name(), "WarnProcess");
    return;
  }
  // The order must match the four warning registers, which differs from the order of the levels
  // above.
  static constexpr const char* kNames[4] = {"HPW", "LPW", "HPR", "LPR"};
  for (int i = 0; i < 4; ++i) {
    if (warnings[i] != 0) {
      vrm::CLogger::Print("%s: %s %s overflow warning, watermark reached!\n", Name(), "WarnProcess",
                          kNames[i]);
      warnings[i] = 0;
    }
  }
  // By now the four bytes are zero, so writing them back clears the warnings just reported.
  if (SpmiWrite(SibRegister(sib::kOverflowWarn), warnings, sizeof warnings) != kOk) {
    vrm::CLogger::Print("%s: %s SIB_EVENT_OFLOW_WARN write failed\n", Name(), "WarnProcess");
  }
}

}  // namespace irisk
