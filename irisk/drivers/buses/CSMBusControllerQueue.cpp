// The request queues of the SMBus controller: enqueueing, starting a batch, the interrupt
// handler and the task that finishes what the hardware did.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CMemoryDump.h"
#include "irisk/drivers/buses/smb_registers.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace smb;

namespace {

float Seconds(uint64_t timeCode) { return ClockToSecondConvert(static_cast<uint32_t>(timeCode)); }

}  // namespace

uint32_t CSMBusController::EnqueueOps(const sRequestSpec& spec) {
  sSMBRequest* request = nullptr;
  {
    vrm::CScopedLock lock(queueLock_);
    request = static_cast<sSMBRequest*>(requestPool_->Get());
    if (request == nullptr) {
      VRM_ERROR("%s: FIFO almost full, flush the queue to recover", Name());
      VRM_ERROR("%s: requestQueue (%zu), triggerQueue (%zu)", Name(),
                static_cast<size_t>(requestQueue_->Count()),
                static_cast<size_t>(triggerQueue_->Count()));
      QueueReturnAll(*requestQueue_);
      request = static_cast<sSMBRequest*>(requestPool_->Get());
    }
  }
  // Every record may wait in the trigger queue: then nothing is enqueued.
  if (request == nullptr) {
    return kFailed;
  }
  std::memset(request, 0, sizeof *request);
  request->timestamp = IspTimeCodeGet();
  request->kind = spec.kind;
  request->address = spec.address;
  request->subAddrLen = spec.subAddrLen;
  request->dataLen = spec.dataLen;
  request->synchronous = spec.synchronous;
  request->quick = spec.quick;
  if (spec.quick) {
    request->subAddr.value = spec.subAddrValue;
    request->data.value = spec.value;
  } else {
    request->subAddr.bytes = spec.subAddr;
    request->data.bytes = spec.data;
  }
  triggerQueue_->Put(request);
  return kOk;
}

uint32_t CSMBusController::EnqueueWrite(uint16_t address, const uint8_t* subAddr,
                                        uint64_t subAddrLen, const uint8_t* data, uint64_t dataLen,
                                        uint32_t) {
  vrm::CScopedLock lock(controllerLock_);
  return EnqueueOps(
      sRequestSpec::Bytes(sSMBRequest::kWrite, address, subAddr, subAddrLen, data, dataLen, false));
}

uint32_t CSMBusController::EnqueueQuickWrite(uint16_t address, uint32_t subAddrValue,
                                             uint64_t subAddrLen, uint32_t value, uint64_t valueLen,
                                             uint32_t) {
  vrm::CScopedLock lock(controllerLock_);
  // The integers hold four bytes at most.
  return EnqueueOps({.kind = sSMBRequest::kWrite,
                     .address = address,
                     .subAddr = nullptr,
                     .subAddrValue = subAddrValue,
                     .subAddrLen = std::min<uint64_t>(subAddrLen, 4),
                     .data = nullptr,
                     .value = value,
                     .dataLen = std::min<uint64_t>(valueLen, 4),
                     .synchronous = false,
                     .quick = true});
}

uint32_t CSMBusController::ReadAsync(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                     uint8_t* data, uint64_t dataLen, vrm::Semaphore semaphore,
                                     uint32_t) {
  if (dataLen > kMaxReadLength) {
    return kFailed;
  }
  vrm::CScopedLock lock(controllerLock_);
  const uint32_t result = EnqueueOps(
      sRequestSpec::Bytes(sSMBRequest::kRead, address, subAddr, subAddrLen, data, dataLen, false));
  return result != kOk ? result : Trigger(false, kI2CUpdateNone, semaphore);
}

uint32_t CSMBusController::Trigger(bool checkTime, eDeviceI2CUpdateType updateType,
                                   vrm::Semaphore semaphore) {
  vrm::CScopedLock lock(controllerLock_);
  vrm::CScopedLock queueLock(queueLock_);
  return TriggerLocked(checkTime, updateType, semaphore);
}

uint32_t CSMBusController::TriggerLocked(bool checkTime, eDeviceI2CUpdateType updateType,
                                         vrm::Semaphore semaphore) {
  const uint64_t count = triggerQueue_->Count();
  if (count == 0) {
    return kOk;
  }
  uint64_t entries = 0;
  for (uint64_t i = 0; i < count; ++i) {
    entries += static_cast<const sSMBRequest*>(triggerQueue_->PeekByIndex(i))->FifoEntries();
  }
  const base::RegisterBlock registers = Registers();
  if (entries + registers.Read(kFifoLevels, levels::kCommandFill) > kCommandFifoDepth) {
    QueueReturnAll(*triggerQueue_);
    VRM_ERROR("%s: (Trigger) FIFO full.", Name());
    return kFifoFull;
  }
  if (checkTime && vblankMargin_ != nullptr) {
    uint64_t txTimeUs = busSpeed_ != 0 ? entries * 8000000 / busSpeed_ : 0;
    txTimeUs += txTimeUs / 2;
    const uint32_t timeLimit = vblankMargin_(vblankContext_, updateType);
    if (txTimeUs > timeLimit) {
      VRM_ERROR("%s: (Trigger) Not enough time:", Name());
      vrm::CLogger::Print("\t\t timeLimit %u < txTimeUs %u\n", timeLimit,
                          static_cast<unsigned>(txTimeUs));
      QueueReturnAll(*triggerQueue_);
      return kNoTime;
    }
  }
  uint32_t result = kOk;
  while (auto* request = static_cast<sSMBRequest*>(triggerQueue_->Get())) {
    if (triggerQueue_->Count() == 0) {
      request->semaphore = semaphore;
    }
    const uint64_t fill = registers.Read(kFifoLevels, levels::kCommandFill);
    // A request that does not fit has no words in the hardware, so no completion would be its.
    if (request->FifoEntries() + fill > kCommandFifoDepth) {
      RequestReturn(request);
      result = kFifoFull;
      continue;
    }
    requestQueue_->Put(request);
    transferState_ = kPending;
    if (request->IsRead()) {
      SendReadOps(*request);
    } else {
      SendWriteOps(*request);
    }
  }
  return result;
}

void CSMBusController::SendReadOps(const sSMBRequest& request) {
  const base::RegisterBlock registers = Registers();
  const uint32_t address = uint32_t{request.address} << 1;
  registers.Write(kCommandFifo, address | command::kStart);
  for (uint64_t i = 0; i < request.subAddrLen; ++i) {
    registers.Write(kCommandFifo, request.subAddr.bytes[i]);
  }
  registers.Write(kCommandFifo, address | command::kReadBit | command::kStart);
  registers.Write(kCommandFifo,
                  command::kRead | command::kStop | static_cast<uint32_t>(request.dataLen & 0xFF));
}

void CSMBusController::SendWriteOps(const sSMBRequest& request) {
  const base::RegisterBlock registers = Registers();
  const uint64_t words = request.subAddrLen + request.dataLen + 1;
  uint64_t sent = 0;
  // The last word carries the STOP: the last data byte, or without data the last word there is.
  const auto send = [&](uint32_t word) {
    ++sent;
    registers.Write(kCommandFifo, sent == words ? word | command::kStop : word);
  };
  send(uint32_t{request.address} << 1 | command::kStart);
  for (uint64_t i = 0; i < request.subAddrLen; ++i) {
    send(request.quick ? (request.subAddr.value >> (8 * (request.subAddrLen - 1 - i))) & 0xFF
                       : request.subAddr.bytes[i]);
  }
  for (uint64_t i = 0; i < request.dataLen; ++i) {
    send(request.quick ? (request.data.value >> (8 * (request.dataLen - 1 - i))) & 0xFF
                       : request.data.source[i]);
  }
}

int CSMBusController::SmbISR(void* object) {
  auto* self = static_cast<CSMBusController*>(object);
  const base::RegisterBlock registers = self->Registers();
  const uint32_t smsta = registers.Read(kStatus);
  self->smsta_ = smsta;
  self->xfsta_ = registers.Read(kTransferStatus);
  if ((smsta & status::kErrors) != 0) {
    registers.Write(kClockControl, self->clockDivider_ | clock::kEnableAndRecover);
    self->errorPending_ = 1;
    self->errorStatus_ = smsta;
    self->CounterAdd(1);
  }
  registers.Write(kStatus, smsta);
  if ((smsta & status::kBusJam) != 0) {
    self->CounterAdd(1);
    vrm::os::SemaphoreSignal(self->jam_);
  }
  if ((smsta & status::kTransferDone) != 0) {
    if (self->errorPending_ != 0) {
      self->errorPending_ = 0;
      vrm::os::SemaphoreSignal(self->error_);
    } else {
      vrm::os::SemaphoreSignal(self->transferDone_);
      self->completionCount_ = self->completionCount_ + 1;
    }
  }
  if (CMemoryDump::instance != nullptr) {
    CMemoryDump::instance->WordSet(CMemoryDump::kSmbCompletionWord, self->completionCount_);
  }
  return 1;
}

void CSMBusController::SmbTask() {
  Reset();
  interruptHandle_ = vrm::CISRManager::instance->Register(static_cast<int>(line_), SmbISR, this);
  vrm::CISRManager::instance->Unmask(static_cast<int>(line_));
  const vrm::Semaphore events[] = {transferDone_, error_, jam_, 0};
  for (;;) {
    const vrm::Semaphore event = vrm::os::SemaphoreWaitAny(events);
    if (event == transferDone_) {
      XenProcess();
    } else if (event == error_) {
      ErrProcess();
    } else if (event == jam_) {
      VRM_ERROR("%s: I2C bus jammed!", Name());
    }
  }
}

void CSMBusController::XenProcess() {
  vrm::CScopedLock lock(queueLock_);
  const uint32_t pending = CompletionsPending(completionCount_, processedCount_);
  bool anyRead = false;
  for (uint32_t i = 0; i < pending; ++i) {
    if (auto* request = static_cast<sSMBRequest*>(requestQueue_->Get())) {
      OneReqProcess(request);
      anyRead = anyRead || request->IsRead();
      RequestReturn(request);
    }
    ++processedCount_;
  }
  if ((smsta_ & status::kReceiveNotEmpty) != 0 && !anyRead &&
      transfer::kMasterStateLow.Get(xfsta_) == 0) {
    DrainUnrequested();
  }
}

void CSMBusController::DrainUnrequested() {
  VRM_WARNING("Data left in read fifo, #%zu reques %f", static_cast<size_t>(requestQueue_->Count()),
              static_cast<double>(Seconds(IspTimeCodeGet())));
  while (auto* request = static_cast<sSMBRequest*>(requestQueue_->Get())) {
    OneReqProcess(request);
    if (request->IsRead()) {
      const uint32_t subAddr = request->subAddrLen >= 2 ? uint32_t{request->subAddr.bytes[0]} << 8 |
                                                              request->subAddr.bytes[1]
                                                        : 0;
      vrm::CLogger::Print("Potential timed out, WR request skipped - #%d %x %x @ %llu\n",
                          request->tag, request->address, subAddr,
                          static_cast<unsigned long long>(Seconds(IspTimeCodeGet())));
      RequestReturn(request);
      ++errDetected_;
      return;
    }
    RequestReturn(request);
  }
  const base::RegisterBlock registers = Registers();
  size_t drained = 0;
  while (drained < sizeof drain_) {
    const uint32_t word = registers.Read(kReceiveFifo);
    if ((word & receive::kEmpty) != 0) {
      break;
    }
    drain_[drained++] = static_cast<uint8_t>(word);
    vrm::CLogger::Print("%s: drain read fifo, 0x%x \n", Name(), word & 0xFF);
  }
  VRM_WARNING("%s: MRNE (%zu) w/o read request, smsta=%#x, xfsta=%#x", Name(), drained,
              static_cast<uint32_t>(smsta_), static_cast<uint32_t>(xfsta_));
}

void CSMBusController::OneReqProcess(sSMBRequest* request) {
  bool complete = true;
  if (request->IsRead() && request->dataLen != 0) {
    const base::RegisterBlock registers = Registers();
    for (uint64_t i = 0; i < request->dataLen; ++i) {
      const uint32_t word = registers.Read(kReceiveFifo);
      if ((word & receive::kEmpty) != 0) {
        VRM_ERROR("%s: smsta=%#x, xfxta=%#x\n", Name(), static_cast<uint32_t>(smsta_),
                  static_cast<uint32_t>(xfsta_));
        complete = false;
        break;
      }
      request->data.bytes[i] = static_cast<uint8_t>(word);
    }
  }
  if (request->semaphore != 0) {
    vrm::os::SemaphoreSignal(request->semaphore);
  }
  if (request->synchronous != 0) {
    // A read that ran dry has not got its bytes.
    transferState_ = complete ? kDone : kFailedState;
    vrm::os::SemaphoreSignal(completion_);
  }
}

void CSMBusController::ErrProcess() {
  vrm::CScopedLock lock(queueLock_);
  const uint32_t errorStatus = errorStatus_;
  VRM_WARNING("%s: reqs %zu, smsta=%#x, xfsta=%#x, ((%#02x)  0x%x)", Name(),
              static_cast<size_t>(requestQueue_->Count()), static_cast<uint32_t>(smsta_),
              static_cast<uint32_t>(xfsta_), 0u, 0xBEEFu);
  VRM_WARNING("%s: %s %s %s %s", Name(), (errorStatus & status::kNack) != 0 ? "NACK" : "",
              (errorStatus & status::kReceiveNotEmpty) != 0 ? "MRNE" : "",
              (errorStatus & status::kMasterTimeout) != 0 ? "MTO" : "",
              (errorStatus & status::kMasterTransferFault) != 0 ? "MTF" : "");
  auto* request = static_cast<sSMBRequest*>(requestQueue_->Get());
  if (request == nullptr) {
    return;
  }
  if (request->synchronous == 0) {
    VRM_ERROR("%s: Async transaction failed ((%#02x) @ %#04x) !", Name(), request->address,
              request->subAddr.value);
  }
  bool lastSynchronous = request->synchronous != 0;
  RequestReturn(request);
  while ((request = static_cast<sSMBRequest*>(requestQueue_->Get())) != nullptr) {
    vrm::CLogger::Print("%s #%d %x - %x\n", "Discard", request->tag, request->kind,
                        request->address);
    lastSynchronous = request->synchronous != 0;
    RequestReturn(request);
  }
  transferState_ = kFailedState;
  if (lastSynchronous) {
    vrm::os::SemaphoreSignal(completion_);
  }
}

void CSMBusController::DiscardInFlight(const char* label) {
  vrm::CScopedLock lock(queueLock_);
  while (auto* request = static_cast<sSMBRequest*>(requestQueue_->Get())) {
    if (label != nullptr) {
      vrm::CLogger::Print("%s #%d %x - %x\n", label, request->tag, request->kind, request->address);
    }
    RequestReturn(request);
  }
}

void CSMBusController::RequestReturn(sSMBRequest* request) { requestPool_->Return(request); }

void CSMBusController::QueueReturnAll(vrm::CFifo& queue) {
  while (auto* request = static_cast<sSMBRequest*>(queue.Get())) {
    RequestReturn(request);
  }
}

}  // namespace irisk
