// The vision agent: the engine agent's worker for general-process requests. A request names a list
// of operation records, an execution list (which operation runs, in which order, on which parts of
// the request's I/O buffers) and up to 16 I/O buffers. The agent keeps operations between requests
// in 256 global slots, or builds them per request in 256 local slots, runs each listed operation on
// the engine, waits for it, and passes the request's buffers on to the engine agent's output of
// the same channel. Every operation here is a resolution-key pass.
//
// Everything that the host wrote (list counts, entry offsets, slots, binding indexes, offsets and
// formats) is checked against the buffer it points into; an entry that fails is refused alone,
// the rest of the request runs, and every buffer of the request comes back.
//
// The job runs on the agent's own task. The done handlers run where the engine client dispatches
// completions (the execution loop's task, after the results were read back) and only signal.

#pragma once

#include <cstdint>

#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspOperationRuntimeResourceWexa.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CISPLogicalDMAManagerWexa;
class CIspEngineClientWexa;
class CIspHWRegConfigWexa;
class CIspOperationResKeyWexa;
struct sGeneralProcessRequestInfo;
struct sGeneralProcessList;
struct sGeneralProcessSlots;
struct sCIspGeneralProcessExecutionEntry;

class CIspEngineAgentVisionWexa : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kStackSize = 16384;
  static constexpr uint32_t kSlots = 256;
  static constexpr uint32_t kOperationMemoryTag = 0x474C4750;
  static constexpr uint32_t kIoBuffers = 16;
  static constexpr uint32_t kBuffersPerMessage = 5;

  CIspEngineAgentVisionWexa(const char* name, vrm::CObject* parent, int priority, uint64_t reserved,
                            uint64_t channels);
  ~CIspEngineAgentVisionWexa() override;

  /// Takes effect with the next request. From the engine agent's task.
  void SetDualBank(bool on);
  bool DualBank() const { return dualBank_ != 0; }

  /// What the last request did: operations run, and entries refused.
  uint32_t OperationsRun() const { return operationsRun_; }
  uint32_t EntriesRefused() const { return entriesRefused_; }
  const CIspOperationWexa* GlobalOperation(uint32_t slot) const { return globalOps_[slot]; }

  static int ISRVisProcDoneFe(void* agent, uint32_t status, eHemrikInterruptSource source,
                              uint32_t requestIndex, uint32_t userValue);
  static int ISRVisProcDoneBe(void* agent, uint32_t status, eHemrikInterruptSource source,
                              uint32_t requestIndex, uint32_t userValue);

 protected:
  virtual int FilterStarted() { return 0; }
  virtual int FilterStopped() { return 0; }
  void Started() override { FilterStarted(); }
  void Stopped() override { FilterStopped(); }
  int SignalProcessor(vrm::Semaphore) override { return 0; }
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;

 private:
  using sList = sGeneralProcessList;
  using sSlots = sGeneralProcessSlots;

  void Initialization();
  void CheckAndUpdateAnGlobalOp(const sList& operations);
  CIspOperationResKeyWexa* UpdateAnLocalOp(const sList& operations, uint32_t index);
  /// Applies an entry's record to the operation in `slot`, or builds one there.
  CIspOperationResKeyWexa* Apply(CIspOperationWexa*& slot, const sList& operations, uint32_t entry,
                                 uint8_t* memory);
  CIspOperationResKeyWexa* OperationOf(const sList& operations, uint32_t reference);
  /// Fills the slots of one execution entry; false when one of its bindings is refused.
  bool Bind(const sCIspGeneralProcessExecutionEntry& entry, const sGeneralProcessRequestInfo& job,
            uint32_t ioCount, sSlots& slots, sCIspBuffer& readBack, bool& hasReadBack) const;
  void RunList(const sGeneralProcessRequestInfo& job, const sList& operations,
               const sList& executions);
  void Wait(uint32_t which);
  void Deliver(uint64_t channel, const sGeneralProcessRequestInfo& job);
  static void ReleaseJob(vrm::CBuffer* first, const sGeneralProcessRequestInfo& job);

  CIspEngineClientWexa* client_ = nullptr;
  uint32_t handles_[2] = {};
  uint8_t* operationMemory_ = nullptr;
  uint32_t pioSize_ = 0;
  CIspOperationWexa* globalOps_[kSlots] = {};
  CIspOperationWexa* localOps_[kSlots] = {};
  uint8_t localMarks_[kSlots] = {};
  CISPLogicalDMAManagerWexa* firstManager_ = nullptr;
  uint32_t firstManagerIndex_ = 0xFFFFFFFF;
  uint32_t requestIndex_ = 0xFFFFFFFF;
  CIspHWRegConfigWexa* requestConfig_ = nullptr;
  CISPLogicalDMAManagerWexa* managers_[2] = {};
  uint32_t managerIndexes_[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  vrm::Semaphore semaphores_[2] = {};
  /// An operation started on that semaphore and not yet waited for.
  bool inFlight_[2] = {};
  /// Where each in-flight operation's results go; read as the operation completes.
  sCIspBuffer readBacks_[2] = {};
  uint8_t dualBank_ = 0;
  uint8_t constructed_ = 0;
  uint64_t sequence_ = 0;
  uint32_t operationsRun_ = 0;
  uint32_t entriesRefused_ = 0;
};

}  // namespace irisk
