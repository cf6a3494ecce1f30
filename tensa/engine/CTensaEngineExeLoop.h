// The engine execution loop: the one object that owns the neural engine's task queues. Clients
// register through CTensaEngineClient and submit engine requests; the loop calls them back, on its
// own task, as each request starts, completes, is aborted or the engine is reset.
#pragma once

#include <cstdint>

#include "tensa/engine/engine_request.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CTensaHWState;

class CTensaEngineExeLoop : public vrm::CFilter {
 public:
  static constexpr uint32_t kMaxPriorities = 8;
  static constexpr uint32_t kMaxJobs = 512;
  static constexpr uint32_t kMaxClients = 2;
  static constexpr uint32_t kMaxQueueDepth = 32;
  static constexpr uint32_t kMaxUserRequests = kMaxPriorities * kMaxQueueDepth * kMaxClients;
  static constexpr uint32_t kInvalidUser = 0xFFFFFFFF;

  /// Only one loop exists; the controller makes it as "TensaEngine" at priority 12.
  static CTensaEngineExeLoop* CreateTensaEngine(const char* name, vrm::CObject* parent,
                                                int priority, CTensaHWState* state);
  static inline CTensaEngineExeLoop* mInstance = nullptr;
  /// Debug-event printing (the program manager's property 0x10A2).
  static inline uint32_t dbgEventPrintOn = 0;
  /// Told of the requests that an abort ends: type 0 those still queued, 1 those running.
  using AbortReporter = void (*)(uint32_t type, uint32_t count);
  static inline AbortReporter abortReporter = nullptr;

  ~CTensaEngineExeLoop() override;

  /// The user id, or kInvalidUser with an error logged.
  uint32_t RegisterClient(uint32_t jobs, uint32_t priorities, EngineCallback callback);
  void UnregisterClient(uint32_t userId);
  EngineCallback GetCBFunc(uint32_t userId) const;

  /// From a client's task: the loop copies the request. 0 when it was queued.
  virtual int SendHWRequest(uint32_t userId, const _sEngineRequest& request, uint32_t jobId,
                            uint32_t priority) = 0;
  virtual int SendAbortRequest(uint32_t userId, uint32_t jobId) = 0;
  /// Not offered by this generation: answers -1.
  virtual int SendSecureModeRequest(uint32_t mode);
  virtual void powerUpTensa() {}
  virtual void powerDownTensa() {}
  virtual void updateDSID(uint32_t dsid) = 0;
  virtual void setAbortMode(uint8_t mode) = 0;
  /// Blocks until every queue is empty and the engine is idle.
  virtual void WaitAllIdle() = 0;
  virtual void setResetMode(uint8_t mode) = 0;
  virtual void setTaskSwitchEventDisp(uint8_t mode) = 0;
  virtual void Reset() = 0;
  /// No effect in this generation.
  virtual void SetDynamicPowerGating(bool /*enable*/) {}

 protected:
  struct sClientInfo {
    bool valid;
    uint32_t jobs;
    uint32_t priorities;
    EngineCallback callback;
  };

  CTensaEngineExeLoop(const char* name, vrm::CObject* parent, int priority, uint32_t priorities,
                      uint32_t jobs, uint32_t clients, uint32_t queueDepth, uint32_t userRequests);

  const uint32_t maxUserRequest;
  const uint32_t maxPriorityNbr;
  const uint32_t maxJobNbr;
  const uint32_t maxClinetNbr;
  const uint32_t avgQueueDepth;
  const uint32_t priorityQCount;  // priorities x clients
  const uint32_t jobQCount;       // jobs x clients
  vrm::CHeapArray<sClientInfo> clientInfo;
  vrm::CIndexPool clientIds;
  vrm::CPooledResource clientMutex{"clientMutex != (VRMMUTEX)0"};
};

/// This generation's execution loop, with its limits.
CTensaEngineExeLoop* LoadTensaEngine(const char* name, vrm::CObject* parent, int priority,
                                     uint32_t priorities, uint32_t jobs, uint32_t clients,
                                     uint32_t queueDepth, uint32_t userRequests);

/// A component's handle on the execution loop.
class CTensaEngineClient : public vrm::CObject {
 public:
  CTensaEngineClient(const char* name, vrm::CObject* parent, uint32_t jobs, uint32_t priorities,
                     EngineCallback callback);
  ~CTensaEngineClient() override;

  /// True when the loop took the request.
  bool Request(const _sEngineRequest& request, uint32_t processId, uint32_t priority);
  bool RequestAbort(uint32_t processId);
  uint32_t UserId() const { return userId_; }

 private:
  CTensaEngineExeLoop* loop_;
  uint32_t userId_;
};

/// What the hardware's sections and banks are doing; kept for the debug agent.
class CTensaHWState : public vrm::CObject {
 public:
  CTensaHWState(const char* name, vrm::CObject* parent, uint32_t banks, uint32_t sections);
  void Info() const override;

 private:
  struct sState {
    uint32_t state = 0;
    uint32_t tag = 0x554E4B4E;  // "UNKN"
  };

  uint32_t banks_;
  uint32_t sections_;
  vrm::CHeapArray<sState> sectionStates_;
  vrm::CHeapArray<sState> bankStates_;
  vrm::CPooledResource lock_;
};

}  // namespace tensa
