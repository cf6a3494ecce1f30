// The service's life, its users and its source-done interrupts.

#include "irisk/engine/CIspHwResourceService.h"

#include <utility>

#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

constexpr uint64_t kStackSize = 4096;
constexpr int kPipeDepth = 10;
constexpr uint32_t kFrontEndSourceBits = kFirstHighSource;                    // sources 0 to 21
constexpr uint32_t kBackEndSourceBits = kDataSourceCount - kFirstHighSource;  // 22 to 35

}  // namespace

CIspHwResourceService::CIspHwResourceService(const char* name, vrm::CObject* parent, int priority)
    : vrm::CFilter(name, parent, priority, 1, 1, 1) {
  vrm::os::ResourceInit(lock_);
  instance = this;
}

CIspHwResourceService::~CIspHwResourceService() {
  if (instance == this) {
    instance = nullptr;
  }
}

CIspHwResourceServiceWexa::CIspHwResourceServiceWexa(const char* name, vrm::CObject* parent,
                                                     int priority, bool dualBank)
    : CIspHwResourceService(name, parent, priority),
      state_("WexaHemrik", this, dualBank ? kRegisterBankCount : 1, regmap::kSectionCount),
      backEnd_(name, this, kInterruptRecords),
      frontEnd_(name, this, kInterruptRecords) {
  for (uint64_t n = 0; n < kResourceUserCount; ++n) {
    _sUserEntry& entry = users_[n];
    entry.registered = entry.waiting = entry.pending = 0;
    entry.index = n;
    entry.tag = kUserTagFree;
    entry.notification = entry.signal = 0;
    entry.interruptBuffer = nullptr;
  }
  for (uint64_t& owner : sourceOwner_) {
    owner = kNoUser;
  }
  backEndSignal_ = vrm::SignalAcquire();
  frontEndSignal_ = vrm::SignalAcquire();
  const vrm::Semaphore signals[] = {backEndSignal_, frontEndSignal_};
  Spawn(kStackSize, signals);
  CConfigDrv* driver = CConfigDrv::Instance(nullptr);
  backEndHandle_ = driver->InterruptRegister(kSourceDoneHigh, SourceDoneISR2Be, this);
  driver->Unmask(kSourceDoneHigh);
  frontEndHandle_ = driver->InterruptRegister(kSourceDoneLow, SourceDoneISR2Fe, this);
  driver->Unmask(kSourceDoneLow);
  Setup();
  pipe_ = new vrm::CPipe("CIspEngineExeLoopWexaPipe", this, kPipeDepth);
  BindInput(0, pipe_);
  Start();
}

// The handlers go before the task, whose end returns the signals that they raise.
CIspHwResourceServiceWexa::~CIspHwResourceServiceWexa() {
  Stop();
  BindInput(0, nullptr);
  delete pipe_;
  if (CConfigDrv::instance != nullptr) {
    CConfigDrv* driver = CConfigDrv::instance;
    for (const auto& [handle, interrupt] :
         {std::pair{backEndHandle_, kSourceDoneHigh}, std::pair{frontEndHandle_, kSourceDoneLow}}) {
      if (handle != 0) {
        driver->InterruptUnregister(handle);
        driver->Mask(interrupt);
      }
    }
  }
  CmdTaskDie();
}

CIspHwResourceServiceWexa::_sUserEntry* CIspHwResourceServiceWexa::Registered(uint64_t user) {
  if (user >= kResourceUserCount || users_[user].registered == 0) {
    return nullptr;
  }
  return &users_[user];
}

uint64_t CIspHwResourceServiceWexa::RegisterOneUser(const _sUserRegInfo& registration) {
  vrm::CScopedLock hold(lock_);
  const uint64_t index = userIndexes_.Get();
  if (index == vrm::CIndexPool::invalidIndex) {
    return kNoUser;
  }
  _sUserEntry& entry = users_[index];
  entry.registered = 1;
  entry.waiting = 0;
  entry.pending = 0;
  entry.tag = registration.tag;
  entry.notification = registration.notification;
  entry.signal = registration.signal;
  entry.interruptBuffer = registration.interruptBuffer;
  return index;
}

void CIspHwResourceServiceWexa::UnRegisterOneUser(uint64_t user) {
  vrm::CScopedLock hold(lock_);
  if (user >= kResourceUserCount) {
    return;
  }
  _sUserEntry& entry = users_[user];
  if (entry.registered == 0) {
    return;
  }
  entry.registered = 0;
  entry.tag = kUserTagFree;
  entry.notification = entry.signal = 0;
  entry.interruptBuffer = nullptr;
  userIndexes_.Return(user);
}

void CIspHwResourceServiceWexa::SourceGo(uint64_t user, eDataSource source, eRegisterBank bank) {
  VRM_ASSERT_TEXT(source < kDataSourceCount, "data source beyond 35");
  vrm::CScopedLock hold(lock_);
  if (Registered(user) == nullptr) {
    return;
  }
  sourceOwner_[source] = user;
  CConfigDrv::Instance(nullptr)->SourceGo(source, bank,
                                          static_cast<eRegisterBank>(CConfigDrvWexa::kSameBank));
}

void CIspHwResourceServiceWexa::DataDestinationConfig(uint64_t user, eDataSource source,
                                                      eDataDestination destination,
                                                      eRegisterBank bank) {
  VRM_ASSERT_TEXT(source < kDataSourceCount, "data source beyond 35");
  vrm::CScopedLock hold(lock_);
  if (Registered(user) == nullptr) {
    return;
  }
  sourceOwner_[source] = user;
  CConfigDrv::Instance(nullptr)->DataDestinationConfig(source, destination, bank);
}

uint64_t CIspHwResourceServiceWexa::SourceOwner(eDataSource source) const {
  VRM_ASSERT_TEXT(source < kDataSourceCount, "data source beyond 35");
  return sourceOwner_[source];
}

const uint32_t* CIspHwResourceServiceWexa::PowerOffOneDomain(uint32_t domain, uint32_t& count) {
  vrm::CScopedLock hold(lock_);
  vrm::CScopedLock state(state_.Lock());
  return state_.PowerOffOneDomain(domain, count);
}

void CIspHwResourceServiceWexa::Record(vrm::CInterruptBuffer& buffer, vrm::Semaphore raised,
                                       uint32_t status, eHemrikInterruptSource interrupt) {
  buffer.Write({.interrupt = interrupt, .status = status, .timestamp = 0, .extra = {0, 0}});
  vrm::os::SemaphoreSignal(raised);
}

int CIspHwResourceServiceWexa::SourceDoneISR2Fe(void* service, uint32_t status,
                                                eHemrikInterruptSource interrupt) {
  auto* self = static_cast<CIspHwResourceServiceWexa*>(service);
  Record(self->frontEnd_, self->frontEndSignal_, status, interrupt);
  return 1;
}

int CIspHwResourceServiceWexa::SourceDoneISR2Be(void* service, uint32_t status,
                                                eHemrikInterruptSource interrupt) {
  auto* self = static_cast<CIspHwResourceServiceWexa*>(service);
  Record(self->backEnd_, self->backEndSignal_, status, interrupt);
  return 1;
}

int CIspHwResourceServiceWexa::SignalProcessor(vrm::Semaphore signal) {
  if (signal == backEndSignal_) {
    Drain(backEnd_, kFirstHighSource, kBackEndSourceBits);
  } else if (signal == frontEndSignal_) {
    Drain(frontEnd_, 0, kFrontEndSourceBits);
  }
  return 0;
}

void CIspHwResourceServiceWexa::Drain(vrm::CInterruptBuffer& buffer, uint32_t firstSource,
                                      uint32_t bits) {
  vrm::sInterruptBufferNode record;
  while (buffer.Read(&record)) {
    vrm::CScopedLock hold(lock_);
    for (uint32_t i = 0; i < bits; ++i) {
      if ((record.status >> i & 1) == 0) {
        continue;
      }
      uint64_t& owner = sourceOwner_[firstSource + i];
      if (owner < kResourceUserCount) {
        Forward(owner, record, i);
      }
      owner = kNoUser;
    }
  }
}

// A user whose buffer is full loses the record but is still woken, so that it drains what it has.
void CIspHwResourceServiceWexa::Forward(uint64_t user, const vrm::sInterruptBufferNode& record,
                                        uint32_t bit) {
  _sUserEntry* entry = Registered(user);
  if (entry == nullptr || entry->interruptBuffer == nullptr || entry->signal == 0) {
    return;
  }
  entry->interruptBuffer->Write({.interrupt = record.interrupt,
                                 .status = 1u << bit,
                                 .timestamp = record.timestamp,
                                 .extra = {0, 0}});
  vrm::os::SemaphoreSignal(entry->signal);
}

}  // namespace irisk
