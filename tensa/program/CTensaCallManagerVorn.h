// The call manager: it takes the host's procedure calls off the controller. Each call is copied out
// of host memory into its pool and queued to its own task, which hands the calls to the program
// manager in the order they came. A call can also be replayed many times in batches, and a flush
// returns once every call queued before it has been handed on.
#pragma once

#include <cstdint>

#include "tensa/program/CTensaCallManagerInterface.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/hw/CInterruptBuffer.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CPipe;
}

namespace tensa {

class CTensaProgramManagerInterface;

class CTensaCallManagerVorn : public vrm::CFilter, public CTensaCallManagerInterface {
 public:
  static constexpr uint64_t kStackSize = 0x3800;
  static constexpr int kPipeDepth = 10;
  static constexpr uint32_t kInterruptEntries = 256;
  static constexpr uint32_t kBatchSize = 8;
  static constexpr uint32_t kRepeatProperty = 0x1101;

  static inline CTensaCallManagerVorn* instance = nullptr;

  /// The controller makes it as "TensaCallManager" at priority 24, with 120 requests.
  CTensaCallManagerVorn(const char* name, vrm::CObject* parent, int priority, uint32_t requests,
                        CTensaProgramManagerInterface* programs);
  ~CTensaCallManagerVorn() override;

  /// From the controller's task.
  int SendCall(const sCPemvoCmdProcedureCall* call, CompletionCallback callback, void* context,
               void* argument) override;
  int flushRequest() override;
  void propertyWrite(uint32_t property, uint32_t value) override;
  void Info() const override;

  /// The callback of replayed calls: the last call of a batch wakes the task.
  static void myRuncProc2_Callback(uint32_t programId, uint32_t processId, uint32_t procedureId,
                                   uint64_t userData, uint32_t event, void* context,
                                   void* argument);

 private:
  struct sRequest {
    sCPemvoCmdProcedureCall call;
    CompletionCallback callback;
    void* context;
    void* argument;
  };
  enum eMessage : uint32_t { kCall = 1, kFlush = 2 };
  struct sMessage {
    uint32_t type;
    uint32_t reserved;
    sRequest* request;
  };
  static_assert(sizeof(sMessage) == 16);

  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  void Run(const sRequest& request);
  void Replay(const sCPemvoCmdProcedureCall& call, uint32_t times);
  void Release(sRequest* request);

  vrm::CPooledResource lock_;
  CTensaProgramManagerInterface* programs_;
  vrm::CPipe* pipe_;
  vrm::CInterruptBuffer interrupts_;
  vrm::Semaphore myIntSema;
  vrm::CPooledSemaphore myDummyRepeatSema;
  vrm::CPooledSemaphore myFlushSyncSmea;
  vrm::CHeapArray<sRequest> pool_;
  vrm::CFifo free_;
  uint32_t batchSize_ = kBatchSize;
  uint32_t repeatCount_ = 1;
  bool firstBatch_ = true;
};

}  // namespace tensa
