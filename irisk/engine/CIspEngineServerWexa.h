// The generation-12 engine server: the one task through which every user gets its register
// programming into the hardware. A request waits in its queue until a register bank is free in all
// of its sections; the server then copies the request's shadow into that bank (or lets an
// operation write itself by PIO), applies the companion-DMA register actions of its DMA manager,
// and hands it to the execution loop. Banks come back from the loop when a job completes; the
// server frees them, retries the waiting requests, and has the gated domain powered off when
// nothing uses it.
//
// The server owns the execution loop and the hardware resource service. Its lock is held for the
// whole handling of a message, and around the pool operations that users call from their tasks;
// it is taken before the service's, never after. Nothing here is for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/engine/CISPRegAction.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/engine/CPoolSecured.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"

namespace vrm {
class CPipe;
}

namespace irisk {

class CIspEngineExeLoopWexa;
class CIspHwResourceServiceWexa;

class CIspEngineServerWexa : public CIspEngineServer {
 public:
  static constexpr const char* kName = "IspEngServerWexa";
  static constexpr int kPriority = 46;
  static constexpr uint32_t kPinRequests = 0;
  static constexpr uint32_t kPinBankReturns = 1;
  /// The companion channels' control registers, whose ping-pong states the server keeps.
  static constexpr uint32_t kCmpnPairCount = 40;

  struct _sUserConnection {
    void* user;
    EngineCompletionCallback completion;
    EngineInterruptCallback interrupt;
  };
  /// What the execution loop posts back to pin 1 when a job has completed.
  struct _sRegisterBankUpdateMsg {
    uint32_t count;
    uint8_t sections[regmap::kSectionCount];
    uint8_t banks[regmap::kSectionCount];
  };

  /// The creator passes (kName, root, 46, 20, 2, 4, 10).
  CIspEngineServerWexa(const char* name, vrm::CObject* parent, int priority, uint32_t connections,
                       uint32_t first, uint32_t second, uint32_t third);
  ~CIspEngineServerWexa() override;

  int32_t CreateUserConnection(void* user, EngineCompletionCallback completion,
                               EngineInterruptCallback interrupt) override;
  void DeleteUserConnection(int32_t connection) override;
  /// All 80 request records in use: the request is refused, -1.
  int SendUserRequest(const _sISPEngineUserRequestCmd& request) override;
  void SendRegisterBankUpdate(const uint8_t* sections, uint32_t count,
                              const uint8_t* banks) override;
  /// All 8 group indexes in use: kNoGroup.
  uint32_t AllocateGroupId(uint32_t members, uint32_t first) override;
  void FreeGroupId(uint32_t index) override;
  void SetSectionVirtualization(uint32_t section, uint32_t flag) override;
  bool CheckSectionVirtualized(uint32_t section) override;

  /// Writes a pattern into each memory table of the section, powers the gated domain off and on,
  /// and reports every entry that did not survive.
  void startRetentionValidation(uint32_t section) override;

  void Info() const override;

  CIspEngineExeLoopWexa* ExeLoop() const { return loop_; }
  CIspHwResourceServiceWexa* HwResourceService() const { return service_; }
  uint64_t RequestsOut() const;
  uint32_t QueueLength(uint32_t queue) const;
  /// The last stream id that the companion configuration took, or -1.
  int32_t CmpnConfigResult() const { return cmpnConfigResult_; }
  const _sRegActionPair* CmpnPairs() const { return cmpnPairs_; }

 protected:
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;

 private:
  bool BanksAcquire(const _sISPEngineUserRequestCmd& request);
  void RequestReturn(_sISPEngineUserRequestCmd* request);
  void NewRequest(_sISPEngineUserRequestCmd* request);
  void BanksReturned(const _sRegisterBankUpdateMsg& message);
  void RetryQueues();
  void Issue(_sISPEngineUserRequestCmd& request);
  void IssueAndReturn(_sISPEngineUserRequestCmd* request);
  bool CopySections(_sISPEngineUserRequestCmd& request);
  void ApplyActions(_sISPEngineUserRequestCmd& request, bool faceDetection);
  void PowerOffIdleDomain();
  uint32_t QueueOf(const _sISPEngineUserRequestCmd& request) const;

  vrm::CPooledResource lock_;
  uint32_t connectionCapacity_;
  uint32_t firstDimension_;
  uint32_t secondDimension_;
  uint32_t requestCapacity_;
  uint32_t queueCount_;

  CIspEngineExeLoopWexa* loop_ = nullptr;
  CIspHwResourceServiceWexa* service_ = nullptr;
  uint64_t user_;
  CPoolSecured* connections_ = nullptr;
  uint32_t virtualised_[regmap::kSectionCount] = {};
  uint8_t issueBanks_[regmap::kSectionCount] = {};
  _sRegActionPair cmpnPairs_[kCmpnPairCount] = {};
  int32_t cmpnConfigResult_ = -1;
  vrm::CPool* requests_ = nullptr;
  vrm::CHeapArray<vrm::CFifo*> queues_;
  vrm::CIndexPool* groups_ = nullptr;
  vrm::CPipe* pipes_[2] = {};
};

}  // namespace irisk
