// The execution loop's life, its job intake and the start of a job on the hardware.

#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/CIspEngineExeLoop.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "irisk/engine/engine_queues.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

constexpr uint64_t kStackSize = 4096;
constexpr uint32_t kFaceDetectionSection = 43;

CIspHWRegConfigWexa& LiveBank(uint32_t bank) {
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  CIspHWRegConfig* live = CIspHWRegConfig::pHWBank[bank];
  VRM_ASSERT_TEXT(live != nullptr, "no live register bank");
  return CIspHWRegConfigWexa::Of(live);
}

}  // namespace

CIspEngineExeLoop::CIspEngineExeLoop(const char* name, vrm::CObject* parent, int priority,
                                     CIspHWState* state, uint32_t first, uint32_t second,
                                     uint32_t third)
    : vrm::CFilter(name, parent, priority, 1, 1, 1),
      state_(state),
      firstDimension_(first),
      secondDimension_(second),
      jobCapacity_(first * second * third),
      queueCount_(first * second) {
  vrm::os::ResourceInit(lock_);
}

CIspEngineExeLoop::~CIspEngineExeLoop() = default;

int32_t CIspEngineExeLoop::SendHWRequest(uint32_t, const _sIspRequest&, const uint8_t*,
                                         const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                                         const uint32_t*, uint32_t) {
  return -1;
}

CIspEngineExeLoopWexa::CIspEngineExeLoopWexa(const char* name, vrm::CObject* parent, int priority,
                                             CIspHWState* state, CIspEngineServer* server,
                                             uint32_t first, uint32_t second, uint32_t third)
    : CIspEngineExeLoop(name, parent, priority, state, first, second, third),
      server_(server),
      queues_(queueCount_) {
  jobPool_ = new vrm::CPool(static_cast<int>(jobCapacity_), sizeof(_sIspExeJob), 8);
  for (vrm::CFifo*& queue : queues_) {
    queue = new vrm::CFifo(jobCapacity_);
  }
  interruptBuffer_ = new vrm::CInterruptBuffer(name, this, kInterruptRecords);
  for (vrm::Semaphore& signal : signals_) {
    signal = vrm::SignalAcquire();
  }
  Spawn(kStackSize, signals_);
  service_ = static_cast<CIspHwResourceServiceWexa*>(CIspHwResourceService::instance);
  VRM_ASSERT_TEXT(service_ != nullptr, "the execution loop needs the hardware resource service");
  user_ = service_->RegisterOneUser({.tag = kUserTagExecutionLoop,
                                     .notification = 0,
                                     .signal = signals_[kWorkSignal],
                                     .interruptBuffer = interruptBuffer_});
  Setup();
  // Room for every job record, so that the server, which posts holding its lock, never waits for
  // the loop (see the server's bank-return pipe).
  pipe_ = new vrm::CPipe("CIspEngineExeLoopWexaPipe", this, static_cast<int>(jobCapacity_));
  BindInput(0, pipe_);
  Start();
}

// The task goes before the interrupt buffer and the pools that its handlers use; it returns the
// signals as it ends.
CIspEngineExeLoopWexa::~CIspEngineExeLoopWexa() {
  service_->UnRegisterOneUser(user_);
  Stop();
  BindInput(0, nullptr);
  delete pipe_;
  CmdTaskDie();
  delete interruptBuffer_;
  delete jobPool_;
  for (vrm::CFifo* queue : queues_) {
    delete queue;
  }
}

int32_t CIspEngineExeLoopWexa::SendHWRequest(uint32_t source, const _sIspRequest& request,
                                             const uint8_t* sections, const uint8_t* banks,
                                             uint32_t sectionCount, const uint8_t* fdBytes,
                                             uint32_t fdByteCount, const uint32_t* cmpnDmaIndices,
                                             uint32_t cmpnDmaCount) {
  VRM_ASSERT_TEXT(sectionCount <= regmap::kSectionCount, "a job of more than 58 sections");
  VRM_ASSERT_TEXT(fdByteCount <= kMaxFaceDetectionBytes, "more than 4 face-detection bytes");
  VRM_ASSERT_TEXT(cmpnDmaCount <= kCmpnDMAIdxCount, "more than 40 companion channels");
  _sIspExeJob* job = nullptr;
  {
    vrm::CScopedLock hold(lock_);
    job = static_cast<_sIspExeJob*>(jobPool_->Get());
  }
  if (job == nullptr) {
    return -1;
  }
  std::memset(job, 0, sizeof(*job));
  job->kind = kJobKind;
  job->request = request;
  job->dataSource = source;
  job->bank = sectionCount > 0 ? banks[0] : 0;
  // Each list is copied only when it has entries: an empty one may come as null.
  job->sectionCount = sectionCount;
  if (sectionCount != 0) {
    std::memcpy(job->sections, sections, sectionCount);
    std::memcpy(job->banks, banks, sectionCount);
  }
  job->fdByteCount = fdByteCount;
  if (fdByteCount != 0) {
    std::memcpy(job->fdBytes, fdBytes, fdByteCount);
  }
  job->cmpnDmaCount = cmpnDmaCount;
  if (cmpnDmaCount != 0) {
    std::memcpy(job->cmpnDmaIdx, cmpnDmaIndices, cmpnDmaCount * sizeof(uint32_t));
  }
  const sJobMessage message{.kind = kJobKind, .job = job};
  pipe_->Post(vrm::vrmMsg::Data(message));
  return 0;
}

uint32_t CIspEngineExeLoopWexa::QueueOf(const _sIspExeJob& job) const {
  const uint32_t queue =
      job.request.firstQueueSelector + secondDimension_ * job.request.secondQueueSelector;
  VRM_ASSERT_TEXT(queue < queueCount_, "queue selectors beyond the loop's queues");
  return queue;
}

bool CIspEngineExeLoopWexa::SectionsAcquire(const _sIspExeJob& job) {
  return service_->AcquireSections(job.sections, job.sectionCount, user_, false, true);
}

void CIspEngineExeLoopWexa::JobReturn(_sIspExeJob* job) {
  vrm::CScopedLock hold(lock_);
  jobPool_->Return(job);
}

void CIspEngineExeLoopWexa::DataProcessor(uint64_t, uint64_t length, void* payload) {
  if (length < sizeof(sJobMessage)) {
    return;
  }
  sJobMessage message;
  std::memcpy(&message, payload, sizeof(message));
  if (message.kind != kJobKind || message.job == nullptr) {
    return;
  }
  _sIspExeJob* job = message.job;
  job->received = IspTimeCodeGet();
  RunOrQueue(
      *queues_[QueueOf(*job)], job,
      [this](const _sIspExeJob& waiting) { return SectionsAcquire(waiting); },
      [this](_sIspExeJob* ready) {
        JobStart(*ready);
        JobReturn(ready);
      });
}

void CIspEngineExeLoopWexa::JobStart(_sIspExeJob& job) {
  job.started = IspTimeCodeGet();
  if (job.request.regConfig == nullptr) {
    service_->ReleaseSections(job.sections, job.sectionCount, user_);
    return;
  }
  StartOnBank(job);
  ResetCompanions(job);
  const auto source = static_cast<eDataSource>(job.dataSource);
  service_->SourceGo(user_, source, static_cast<eRegisterBank>(job.bank));
  VRM_ASSERT_TEXT(job.dataSource < kPositions, "source position beyond 36");
  activeJobs_[job.dataSource] = job;
  active_[job.dataSource] = 1;
}

// The source's destinations are set afresh for the bank, one per section that a destination ends
// in; the critical-path registers and pipe selections go to the live bank last.
void CIspEngineExeLoopWexa::StartOnBank(_sIspExeJob& job) {
  const uint32_t bank = job.bank;
  CIspHWRegConfigWexa& live = LiveBank(bank);
  CIspHWRegConfigWexa& config = CIspHWRegConfigWexa::Of(job.request.regConfig);
  const auto source = static_cast<eDataSource>(job.dataSource);
  const auto liveBank = static_cast<eRegisterBank>(bank);
  service_->DataDestinationConfig(user_, source, kDataDestinationNone, liveBank);
  for (uint32_t k = 0; k < job.sectionCount; ++k) {
    const uint32_t section = job.sections[k];
    VRM_ASSERT_TEXT(section < regmap::kSectionCount, "section beyond 57");
    if (!config.IsLight()) {  // an operation has no register image to copy from
      live.HWCriticalPathCopy(&config, section, false);
    }
    config.WritePipeSelToHW(section, job.banks[k] != 0 ? 1 : 0);
    if (const uint32_t destination = kSectionDestinations[section]; destination != 0) {
      service_->DataDestinationConfig(user_, source, static_cast<eDataDestination>(destination),
                                      liveBank);
    }
    if (section == kFaceDetectionSection && job.request.fdRegConfig != nullptr) {
      VRM_ASSERT_TEXT(job.banks[k] < kRegisterBankCount, "register bank beyond 1");
      if (CIspFDRegConfig* fdBank = CIspFDRegConfig::pHWBank[job.banks[k]]; fdBank != nullptr) {
        fdBank->CopySectionFrom(job.request.fdRegConfig, job.fdBytes[0], true, true, true);
      }
    }
  }
}

void CIspEngineExeLoopWexa::ResetCompanions(_sIspExeJob& job) {
  CIspHWRegConfigWexa& live = LiveBank(job.bank);
  const auto bank = static_cast<eRegisterBank>(job.bank);
  for (uint32_t n = 0; n < job.cmpnDmaCount; ++n) {
    live.cmpnDmaCntxtReset(static_cast<eCmpnDMAIdx>(job.cmpnDmaIdx[n]), bank);
  }
  const int32_t value = job.request.cmpnConfigValue;
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (value == kNoCmpnConfig || configurator == nullptr ||
      configurator->DsIdClrRegCheck(static_cast<uint32_t>(value) & 0xFF) == 0) {
    return;
  }
  for (uint32_t n = 0; n < job.cmpnDmaCount; ++n) {
    live.cmpnDmaDsidReset(static_cast<eCmpnDMAIdx>(job.cmpnDmaIdx[n]), bank,
                          static_cast<uint32_t>(value));
  }
  job.request.cmpnConfigValue = kNoCmpnConfig;
}

bool CIspEngineExeLoopWexa::IsActive(uint32_t position) const {
  VRM_ASSERT_TEXT(position < kPositions, "source position beyond 36");
  return active_[position] != 0;
}

const CIspEngineExeLoopWexa::_sIspExeJob& CIspEngineExeLoopWexa::ActiveJob(
    uint32_t position) const {
  VRM_ASSERT_TEXT(position < kPositions, "source position beyond 36");
  return activeJobs_[position];
}

uint64_t CIspEngineExeLoopWexa::JobsOut() const { return jobCapacity_ - jobPool_->Count(); }

void CIspEngineExeLoopWexa::Info() const {
  vrm::CFilter::Info();
  InfoPrint("  out = %zu, avail = %zu\n", static_cast<size_t>(JobsOut()),
            static_cast<size_t>(jobPool_->Count()));
  for (uint32_t position = 0; position < kPositions; ++position) {
    if (active_[position] != 0) {
      InfoPrint("  No %u source, bank = %u %u \n", position, activeJobs_[position].dataSource,
                activeJobs_[position].bank);
    }
  }
}

}  // namespace irisk
