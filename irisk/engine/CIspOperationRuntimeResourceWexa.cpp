// The run-time resource of an operation: what it takes from the engine, and one run.

#include "irisk/engine/CIspOperationRuntimeResourceWexa.h"

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

/// The client of an operation has one DMA manager of its own, beside the engine's extra ones.
constexpr uint32_t kOperationManagers = 1;
constexpr eHemrikInterruptSource kDoneSources[2] = {kSourceDoneHigh, kSourceDoneLow};

}  // namespace

CIspOperationRuntimeResourceWexa::~CIspOperationRuntimeResourceWexa() { Release(); }

int CIspOperationRuntimeResourceWexa::Acquire(CIspEngineClient::Callback handler) {
  VRM_ASSERT_TEXT(client == nullptr, "the resource is acquired already");
  client = new CIspEngineClientWexa("OpWexa", nullptr, kOperationManagers, 0);
  {
    vrm::CScopedLock hold(client->Lock());
    if (void* element = client->ManagerIndexPool().Get(); element != nullptr) {
      managerIndex = client->ManagerIndexPool().IndexOf(element);
      manager = client->Manager(managerIndex);
    } else {
      managerIndex = client->NoManagerIndex();
    }
  }
  for (uint32_t n = 0; n < 2; ++n) {
    handles[n] = client->InterruptRegister(kDoneSources[n], handler, this);
    client->Unmask(kDoneSources[n]);
  }
  {
    vrm::CScopedLock hold(client->Lock());
    CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
    void* element = pool != nullptr ? pool->Get() : nullptr;
    if (element != nullptr) {
      requestIndex = pool->IndexOf(element);
      requestConfig = CIspEngineClientWexa::RequestConfig(requestIndex);
    } else {
      requestIndex = client->NoManagerIndex();
    }
  }
  completion = vrm::SignalAcquire();
  late = 0;
  return 0;
}

void CIspOperationRuntimeResourceWexa::Release() {
  if (client != nullptr) {
    vrm::CScopedLock hold(client->Lock());
    if (requestConfig != nullptr) {
      CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
      pool->Return(pool->ElementAt(requestIndex));
    }
    if (manager != nullptr) {
      manager->EnableFlagsClear();
      client->ManagerIndexPool().Return(client->ManagerIndexPool().ElementAt(managerIndex));
    }
  }
  if (client != nullptr) {
    for (uint32_t n = 0; n < 2; ++n) {
      client->InterruptUnregister(handles[n]);
      client->Mask(kDoneSources[n]);
    }
    delete client;
  }
  client = nullptr;
  manager = nullptr;
  requestConfig = nullptr;
  managerIndex = requestIndex = kNoIndex;
  if (completion != 0) {
    vrm::SignalReturn(completion);
    completion = 0;
  }
}

int CIspOperationRuntimeResourceWexa::Run(CIspOperationWexa& operation, uintptr_t readBack,
                                          uint32_t firstQueue, int timeout) {
  for (; late != 0; --late) {
    if (!vrm::os::SemaphoreWait(completion, timeout)) {
      return -1;
    }
  }
  if (client->StartAnOperatoin(&operation, managerIndex, static_cast<uint32_t>(completion),
                               readBack, 0, firstQueue, false) != 0) {
    return -1;
  }
  if (!vrm::os::SemaphoreWait(completion, timeout)) {
    ++late;
    return -1;
  }
  return 0;
}

}  // namespace irisk
