// Work tasks: objects whose message, interrupt and remote-call handlers run one at a time on a
// thread of their own. CWorkTask is what users derive from; CWorkTaskCore is the filter that owns
// the thread; CWorkThreadInfo maps threads to their cores.
#pragma once

#include <cstdint>

#include "tensa/port/rustrel.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CPipe;
}

class CWorkTaskCore;

struct _sMessage {
  uint32_t kind;  // the subclass's
  uint8_t body[140];
};
static_assert(sizeof(_sMessage) == 144);

struct _sIntInfo {
  uint64_t value;
  uint32_t word;
  uint32_t reserved;
};
static_assert(sizeof(_sIntInfo) == 16);

struct _sRpcMsg {
  uint8_t bytes[24];
  uint64_t status;  // the response's
  uint8_t rest[56];
};
static_assert(sizeof(_sRpcMsg) == 88);

class CWorkTask {
 public:
  static constexpr uint32_t kMessageBytes = sizeof(_sMessage);
  static constexpr uint32_t kInterruptDepth = 25;
  static constexpr uint32_t kPriorityBase = 200;

  /// The core's priority is 200 - `priorityOffset`.
  CWorkTask(uint32_t id, uint32_t depth, uint32_t priorityOffset);
  virtual ~CWorkTask();
  CWorkTask(const CWorkTask&) = delete;
  CWorkTask& operator=(const CWorkTask&) = delete;

  virtual void myInit() {}
  virtual void msgHandler(_sMessage& /*message*/, uint32_t /*size*/) {}
  virtual void intHandler(_sIntInfo& /*record*/, uint32_t /*size*/) {}
  virtual bool rpcHandler(_sRpcMsg& request, _sRpcMsg& response);

  /// From any task: queues the message (144 bytes, waiting while the queue is full) and tells
  /// the core.
  bool sendMsg(const void* message, bool flag);
  bool threadMe() const { return false; }

  uint32_t Priority() const { return priority_; }
  uint32_t WorkThreadId() const { return id_; }
  msgQId_t MessageQueue() const { return msgQ_; }
  msgQId_t InterruptQueue() const { return intQ_; }
  CWorkTaskCore* Core() const { return core_; }

 private:
  CWorkTaskCore* core_ = nullptr;
  uint32_t priority_;
  msgQId_t msgQ_;
  msgQId_t intQ_;
  bool stopping_ = false;
  semaId_t sema_;
  uint32_t id_;
};

/// A ring of interrupt records, which the core drains when its semaphore is signalled.
class CRustrelInterruptBuffer {
 public:
  explicit CRustrelInterruptBuffer(uint32_t records);
  ~CRustrelInterruptBuffer();
  CRustrelInterruptBuffer(const CRustrelInterruptBuffer&) = delete;
  CRustrelInterruptBuffer& operator=(const CRustrelInterruptBuffer&) = delete;

  /// The producer's side: false when the ring is full.
  bool Put(const _sIntInfo& record);
  /// The consumer's; false when empty.
  bool Take(_sIntInfo* record);
  void Info() const {}

 private:
  _sIntInfo* ring_;
  uint32_t size_;
  uint32_t write_ = 0;
  uint32_t read_ = 0;
  uint32_t taken_ = 0;
};

class CWorkTaskCore : public vrm::CMultiFilter {
 public:
  static constexpr uint16_t kRpcTag = 0x3030;
  enum eRequest : uint32_t { kServe = 0, kRemoteCall = 1 };
  struct sReq {
    uint32_t kind;
    uint32_t reserved0[3];
    _sRpcMsg rpc;  // at 16; its u16 at offset 8 is the tag
  };
  static_assert(sizeof(sReq) == 104);

  CWorkTaskCore(CWorkTask* task, uint32_t priority);
  ~CWorkTaskCore() override;

  /// Asks the core to serve its queues; waits while its pipe is full.
  void notify();
  /// The semaphore that drains the interrupt buffer.
  vrm::Semaphore ProcessingDone() const { return semaProcDone_; }
  CRustrelInterruptBuffer& Interrupts() { return interrupts_; }
  vrm::CPipe* InputPipe() const { return pipe_; }

 protected:
  void Started() override;
  void Stopped() override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  virtual int FilterStarted() { return 0; }
  virtual int FilterStopped() { return 0; }

 private:
  void Serve();

  vrm::CPooledResource lock_{"mutex != (VRMMUTEX) 0"};
  vrm::Semaphore semaProcDone_;
  CRustrelInterruptBuffer interrupts_{100};
  CWorkTask* task_;
  bool initialised_ = false;
  vrm::CPipe* pipe_ = nullptr;
};

class CWorkThreadInfo : public vrm::CObject {
 public:
  static constexpr uint32_t kEntries = 128;
  static inline CWorkThreadInfo* pInstance = nullptr;

  CWorkThreadInfo(const char* name, vrm::CObject* parent);
  ~CWorkThreadInfo() override;

  /// For the calling thread; false when it has an entry already, or none is free.
  bool AddWorkThread(CWorkTaskCore* core, uint32_t id);
  /// False when the calling thread's entry is another core's.
  bool DeleteCurrThread(CWorkTaskCore* core);

 private:
  struct sEntry {
    vrm::Task thread;
    CWorkTaskCore* core;
    uint32_t id;
    bool used;
  };

  mutexId_t threadLock_;
  sEntry entries_[kEntries] = {};
};
