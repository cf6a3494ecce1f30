// The execution loop's end of a job: the source-done records that the hardware resource service
// forwards, the results read back, the user's callback, the banks returned to the server, and the
// jobs that waited for the sections that came free.

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/CIspEngineExeLoop.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "irisk/engine/engine_queues.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kFaceDetectionSection = 43;
/// The source whose end clears the stream-identifier register of a companion configuration.
constexpr uint32_t kStreamIdClearSource = 33;
/// Bits 0-21 of a record of interrupt 67 are data sources 0-21; bits 0-13 of one of 68, 22-35.
constexpr uint32_t kLowSourceBits = kFirstHighSource;
constexpr uint32_t kHighSourceBits = kDataSourceCount - kFirstHighSource;
/// Queue 1 carries companion and grouped jobs: an ungrouped head there gets this many tries.
constexpr uint32_t kUngroupedHeadAttempts = 3;

uint32_t GroupMembers(uint32_t groupId) { return groupId >> 8 & 0xFF; }
uint32_t GroupMember(uint32_t groupId) { return groupId & 0xFF; }

}  // namespace

int CIspEngineExeLoopWexa::SignalProcessor(vrm::Semaphore signal) {
  uint32_t number = kPositions;
  for (uint32_t n = 0; n < kPositions; ++n) {
    if (signals_[n] == signal) {
      number = n;
    }
  }
  if (number != kWorkSignal) {
    return 0;
  }
  bool anyDone = false;
  vrm::sInterruptBufferNode record;
  while (interruptBuffer_->Read(&record)) {
    bool done = false;
    SourceDoneHandler(record, done);
    anyDone = anyDone || done;
    if (anyDone) {
      RetryQueues();
    }
  }
  return 0;
}

void CIspEngineExeLoopWexa::SourceDoneHandler(const vrm::sInterruptBufferNode& record, bool& done) {
  uint32_t first = 0;
  uint32_t bits = 0;
  if (record.interrupt == kSourceDoneLow) {
    bits = kLowSourceBits;
  } else if (record.interrupt == kSourceDoneHigh) {
    first = kFirstHighSource;
    bits = kHighSourceBits;
  } else {
    return;
  }
  for (uint32_t bit = 0; bit < bits; ++bit) {
    if ((record.status >> bit & 1) == 0) {
      continue;
    }
    bool one = false;
    HandleOneSourceDone(first + bit, record, one);
    done = done || one;
  }
}

void CIspEngineExeLoopWexa::HandleOneSourceDone(uint32_t source,
                                                const vrm::sInterruptBufferNode& record,
                                                bool& done) {
  VRM_ASSERT_TEXT(source < kPositions, "source position beyond 36");
  if (active_[source] == 0) {
    done = false;
    return;
  }
  _sIspExeJob& job = activeJobs_[source];
  job.done = IspTimeCodeGet();
  service_->ReleaseSections(job.sections, job.sectionCount, user_);
  done = true;
  ReadResults(job);
  const _sIspRequest& request = job.request;
  if (request.interruptCallback != nullptr) {
    request.interruptCallback(request.user, static_cast<eHemrikInterruptSource>(record.interrupt),
                              record.status, request.requestIndex, request.userValue);
  }
  active_[source] = 0;
  job.returned = IspTimeCodeGet();
  server_->SendRegisterBankUpdate(job.sections, job.sectionCount, job.banks);
  // An ungrouped job's 0xFFFFFFFF never matches: its count less one is not its number.
  if (request.groupId != 0 && GroupMembers(request.groupId) - 1 == GroupMember(request.groupId)) {
    server_->FreeGroupId(request.groupId >> 16);
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (source == kStreamIdClearSource && request.cmpnConfigValue != kNoCmpnConfig &&
      configurator != nullptr) {
    configurator->DsIdClrRegClear(static_cast<uint32_t>(request.cmpnConfigValue) & 0xFF, 1);
  }
}

void CIspEngineExeLoopWexa::ReadResults(const _sIspExeJob& job) {
  CIspHWRegConfigWexa& config = CIspHWRegConfigWexa::Of(job.request.regConfig);
  if (config.IsLight()) {
    config.ReadAllResultFromHW(job.bank, reinterpret_cast<void*>(job.request.readBackArgument));
    return;
  }
  for (uint32_t k = 0; k < job.sectionCount; ++k) {
    config.ReadResultFromHW(job.sections[k], job.bank);
    if (job.sections[k] == kFaceDetectionSection && job.request.fdRegConfig != nullptr) {
      job.request.fdRegConfig->ReadResultFromHW(job.fdBytes[0], job.banks[k]);
    }
  }
}

void CIspEngineExeLoopWexa::RetryQueues() {
  RetryQueueHeads<_sIspExeJob>(
      queues_,
      [](uint32_t queue, const _sIspExeJob* head) {
        return GroupQueueAttempts(queue, head != nullptr,
                                  head != nullptr ? head->request.groupId : kNoGroup,
                                  kUngroupedHeadAttempts);
      },
      [this](const _sIspExeJob& job) { return SectionsAcquire(job); },
      [this](_sIspExeJob* job) {
        JobStart(*job);
        JobReturn(job);
      });
}

}  // namespace irisk
