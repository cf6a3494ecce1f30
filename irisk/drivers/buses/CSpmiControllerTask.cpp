// The SPMI controller's interrupt handler and task: vectors to semaphores, responses matched to
// the requests that wait for them, and bus faults logged.

#include <cstdio>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/buses/spmi_registers.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace spmi;

namespace {

/// The time code counts at 6 MHz.
constexpr uint64_t kTimeCodePerMicrosecond = 6;
/// The response queue's word count is 7 bits wide.
constexpr uint32_t kResponseWordsMax = 128;

}  // namespace

CSpmiController::sVectorEntry* CSpmiController::VectorEntryGet(uint32_t vector) {
  if (vector < kSlaveVectorsLow) {
    return &vectors_[vector];
  }
  if (vector >= kSlaveVectorsHigh && vector < kVectorCount) {
    return &vectors_[vector - (kSlaveVectorsHigh - kSlaveVectorsLow)];
  }
  return nullptr;
}

int CSpmiController::SpmiISR(void* object) {
  auto* self = static_cast<CSpmiController*>(object);
  if (self->mapped_ == 0) {
    return 1;
  }
  self->lastIrqTime_ = IspTimeCodeGet() / kTimeCodePerMicrosecond;
  const uint32_t vector = self->IRQGetVector();
  self->lastVector_ = vector;
  self->IRQClearVector(vector);
  if (vector == kResponseVector) {
    vrm::os::SemaphoreSignal(self->responseSemaphore_);
  } else if (vector >= kFirstFaultVector && vector <= kLastFaultVector) {
    self->faultCount_ = self->faultCount_ + 1;
    self->lastFaultIndex_ = static_cast<uint8_t>(vector - kFirstFaultVector);
    vrm::os::SemaphoreSignal(self->faultSemaphore_);
  } else if (const sVectorEntry* entry = self->VectorEntryGet(vector)) {
    for (const vrm::Semaphore semaphore : entry->semaphores) {
      if (semaphore == 0) {
        break;
      }
      vrm::os::SemaphoreSignal(semaphore);
    }
  }
  return 1;
}

void CSpmiController::SpmiTask() {
  faultCount_ = 0;
  interruptHandle_ = vrm::CISRManager::instance->Register(static_cast<int>(line_), SpmiISR, this);
  const vrm::Semaphore events[] = {responseSemaphore_, faultSemaphore_, 0};
  for (;;) {
    if (vrm::os::SemaphoreWaitAny(events) == responseSemaphore_) {
      // Responses without notify wait in the queue until one with notify comes. An unexpected
      // or garbled one is dropped and the rest are still taken, so that the awaited one is found
      // behind it; the queue holds no more words than this.
      for (uint32_t taken = 0; taken < kResponseWordsMax; ++taken) {
        if (ResponseDequeue(&response_) == kOk) {
          ResponseProcess(&response_);
          if (response_.notified != 0) {
            break;
          }
        } else if (ResponseQueueEmpty()) {
          break;
        }
      }
    } else if (FaultDequeue(&fault_) == kOk) {
      FaultProcess(&fault_);
    }
  }
}

void CSpmiController::RequestReturn(CSpmiRequest* entry) {
  if (entry == nullptr) {
    return;
  }
  for (uint64_t i = 0; i < pending_->Count(); ++i) {
    if (pending_->PeekByIndex(i) == entry) {
      pending_->RemoveByIndex(i);
      break;
    }
  }
  requestPool_->Put(entry);
}

void CSpmiController::PendingReturnAll() {
  if (pending_ == nullptr) {
    return;
  }
  void* entry = nullptr;
  while (pending_->Get(&entry) == 0) {
    requestPool_->Put(entry);
  }
}

uint32_t CSpmiController::ResponseProcess(CSpmiResponse* response) {
  if (response == nullptr) {
    VRM_ERROR("%s:%s Invalid nullptr param", Name(), "ResponseProcess");
    return kFailed;
  }
  if (busLock_ != 0) {
    vrm::os::ResourceLock(busLock_);
  }
  vrm::CScopedLock lock(queueLock_);
  CSpmiRequest* match = nullptr;
  bool otherNotifies = false;
  for (uint64_t i = 0; i < pending_->Count(); ++i) {
    auto* request = static_cast<CSpmiRequest*>(pending_->PeekByIndex(i));
    bool matches = false;
    if (match == nullptr) {
      matches = RequestResponseHeaderCompare(request, response);
    }
    if (matches) {
      match = request;
      pending_->RemoveByIndex(i);
      --i;
    } else if (request->notify != 0) {
      otherNotifies = true;
    }
  }
  if (busLock_ != 0) {
    if (interruptMode_ != 0 && !otherNotifies) {
      IRQEnableVector(kResponseVector, false);
    }
    vrm::os::ResourceUnlock(busLock_);
  }
  response->notified = 0;
  if (match == nullptr) {
    VRM_ERROR("%s:%s Unexpected response! cmdId 0x%02x", Name(), "ResponseProcess",
              response->command);
    return kFailed;
  }
  uint32_t result = kOk;
  if (match->destination != nullptr) {
    uint32_t count = 0;
    result = response->DataGet(match->destination, count);
  }
  response->notified = match->notify;
  if (match->notify != 0 && (match->semaphore != completion_ || interruptMode_ != 0)) {
    vrm::os::SemaphoreSignal(match->semaphore);
  }
  requestPool_->Put(match);
  return result;
}

bool CSpmiController::RequestResponseHeaderCompare(const CSpmiRequest* request,
                                                   const CSpmiResponse* response) const {
  if (request->command != response->command) {
    return false;
  }
  switch (request->command) {
    case kSpmiMasterRead:
    case kSpmiMasterWrite:
      if (request::kMaster.Get(request->header) != response::kMaster.Get(response->header)) {
        return false;
      }
      break;
    case kSpmiExtendedWrite:
    case kSpmiExtendedRead:
    case kSpmiExtendedWriteLong:
    case kSpmiExtendedReadLong:
    case kSpmiRegisterWrite:
    case kSpmiRegisterRead:
    case kSpmiRegister0Write:
      if (request::kSlave.Get(request->header) != response::kSlave.Get(response->header)) {
        return false;
      }
      break;
    default:
      VRM_ERROR("%s:%s Unsupported cmd Id %#02x", Name(), "RequestResponseHeaderCompare",
                kSpmiCommandNone);
      return false;
  }
  if ((request->command == kSpmiRegisterWrite || request->command == kSpmiRegisterRead) &&
      request::kAddress5.Get(request->header) !=
          (response::kCommand.Get(response->header) & 0x1F)) {
    return false;
  }
  return response->length == request->size;
}

uint32_t CSpmiController::FaultProcess(const CSpmiFault* fault) {
  if (fault == nullptr) {
    VRM_ERROR("%s:%s Invalid nullptr param", Name(), "FaultProcess");
    return kFailed;
  }
  const char* idKind = fault->master != 0 ? "master" : "slave";
  if (fault->type >= 2) {
    vrm::CLogger::Print("%s:%s Fault! Type %#01x err %#08x\n", Name(), "FaultProcess", fault->type,
                        fault->error);
  } else if (fault->type == 1) {
    vrm::CLogger::Print(
        "%s:%s FAULT! Type %#01x cmdId %#02x %sId %#02x addr %#02x err %#02x qId %01x\n", Name(),
        "FaultProcess", fault->type, fault->command, idKind, static_cast<unsigned>(fault->id),
        static_cast<unsigned>(fault->address), fault->error,
        static_cast<unsigned>(fault::kQueue.Get(fault->header)));
  } else {
    char data[16] = "";
    if (fault::kExtensionDataValid.Get(fault->extension) != 0) {
      snprintf(data, sizeof data, " data %u",
               static_cast<unsigned>(fault::kExtensionData.Get(fault->extension)));
    }
    vrm::CLogger::Print("%s:%s FAULT! Type %#01x cmdId %#02x %sId %#02x addr %#02x err %#02x%s\n",
                        Name(), "FaultProcess", fault->type, fault->command, idKind,
                        static_cast<unsigned>(fault->id), static_cast<unsigned>(fault->address),
                        fault->error, data);
  }
  return kOk;
}

}  // namespace irisk
