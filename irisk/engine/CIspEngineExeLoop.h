// The task that puts programmed jobs onto the hardware and takes them off again. The engine server
// hands it a job whose register banks it has reserved and programmed; the loop reserves the job's
// sections (a section runs one job at a time), copies the critical-path registers into the live
// bank, points the source's destinations at that bank and starts the source. When the hardware
// resource service forwards the source's end, the loop frees the sections, reads the results back,
// calls the user, returns the banks to the server and frees the job's group, then starts the jobs
// that waited for sections.
//
// SendHWRequest runs on the server's task and only takes a record from the job pool and posts it;
// everything else runs on the loop's own task. Nothing here is for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/engine/CIspEngineServer.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/hw/CInterruptBuffer.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CPipe;
}

namespace irisk {

class CIspHWState;
class CIspHwResourceServiceWexa;

/// What the server hands the loop of a request, besides its sections and banks.
struct _sIspRequest {
  CIspHWRegConfig* regConfig;
  CIspFDRegConfig* fdRegConfig;
  void* user;
  EngineInterruptCallback interruptCallback;
  EngineCompletionCallback completionCallback;
  uint32_t requestIndex;
  uint32_t userValue;
  uint32_t secondQueueSelector;
  uint32_t firstQueueSelector;
  uint32_t groupId;
  int32_t cmpnConfigValue;  // kNoCmpnConfig for none
  uintptr_t readBackArgument;
};

class CIspEngineExeLoop : public vrm::CFilter {
 public:
  static constexpr int32_t kNoCmpnConfig = -1;

  /// Capacity first x second x third; queue count first x second.
  CIspEngineExeLoop(const char* name, vrm::CObject* parent, int priority, CIspHWState* state,
                    uint32_t first, uint32_t second, uint32_t third);
  ~CIspEngineExeLoop() override;

  /// The base starts nothing: -1.
  virtual int32_t SendHWRequest(uint32_t source, const _sIspRequest& request,
                                const uint8_t* sections, const uint8_t* banks,
                                uint32_t sectionCount, const uint8_t* fdBytes, uint32_t fdByteCount,
                                const uint32_t* cmpnDmaIndices, uint32_t cmpnDmaCount);

  uint32_t JobCapacity() const { return jobCapacity_; }
  uint32_t QueueCount() const { return queueCount_; }

 protected:
  CIspHWState* state_;  // kept for the other generations; this one passes none
  vrm::CPooledResource lock_;
  uint32_t firstDimension_;
  uint32_t secondDimension_;
  uint32_t jobCapacity_;
  uint32_t queueCount_;
};

class CIspEngineExeLoopWexa : public CIspEngineExeLoop {
 public:
  static constexpr const char* kName = "CIspEngineServerWexaPipeLoop";
  /// Source positions 0 to 35 are data sources; 36 is the position of the last signal.
  static constexpr uint32_t kPositions = 37;
  static constexpr uint32_t kWorkSignal = kPositions - 1;
  static constexpr uint32_t kInterruptRecords = 100;
  static constexpr uint32_t kJobKind = 1;

  struct _sIspExeJob {
    uint32_t kind;
    _sIspRequest request;
    uint32_t dataSource;
    uint32_t bank;  // the bank of the first section
    uint8_t fdBytes[kMaxFaceDetectionBytes];
    uint8_t sections[regmap::kSectionCount];
    uint8_t banks[regmap::kSectionCount];
    uint32_t cmpnDmaIdx[kCmpnDMAIdxCount];
    uint32_t sectionCount;
    uint32_t fdByteCount;
    uint32_t cmpnDmaCount;
    uint64_t received;
    uint64_t started;
    uint64_t done;
    uint64_t returned;  // when the user's callback had returned
  };

  CIspEngineExeLoopWexa(const char* name, vrm::CObject* parent, int priority, CIspHWState* state,
                        CIspEngineServer* server, uint32_t first, uint32_t second, uint32_t third);
  ~CIspEngineExeLoopWexa() override;

  int32_t SendHWRequest(uint32_t source, const _sIspRequest& request, const uint8_t* sections,
                        const uint8_t* banks, uint32_t sectionCount, const uint8_t* fdBytes,
                        uint32_t fdByteCount, const uint32_t* cmpnDmaIndices,
                        uint32_t cmpnDmaCount) override;
  void Info() const override;

  /// True while the source position runs a job of this loop.
  bool IsActive(uint32_t position) const;
  const _sIspExeJob& ActiveJob(uint32_t position) const;
  uint64_t JobsOut() const;

 protected:
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  struct sJobMessage {
    uint64_t kind;
    _sIspExeJob* job;
  };

  uint32_t QueueOf(const _sIspExeJob& job) const;
  bool SectionsAcquire(const _sIspExeJob& job);
  void JobReturn(_sIspExeJob* job);
  void JobStart(_sIspExeJob& job);
  void StartOnBank(_sIspExeJob& job);
  void ResetCompanions(_sIspExeJob& job);
  void SourceDoneHandler(const vrm::sInterruptBufferNode& record, bool& done);
  void HandleOneSourceDone(uint32_t source, const vrm::sInterruptBufferNode& record, bool& done);
  void ReadResults(const _sIspExeJob& job);
  void RetryQueues();

  CIspEngineServer* server_;
  vrm::Semaphore signals_[kPositions] = {};
  uint8_t active_[kPositions] = {};
  _sIspExeJob activeJobs_[kPositions] = {};
  vrm::CPipe* pipe_ = nullptr;
  vrm::CPool* jobPool_ = nullptr;
  vrm::CHeapArray<vrm::CFifo*> queues_;
  vrm::CInterruptBuffer* interruptBuffer_ = nullptr;
  CIspHwResourceServiceWexa* service_ = nullptr;
  uint64_t user_;
};

}  // namespace irisk
