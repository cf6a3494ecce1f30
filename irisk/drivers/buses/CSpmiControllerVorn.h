// The SPMI controller's hardware: register access, the ISP master's request and response queues,
// the shared fault queue, the 288 interrupt vectors, the external-interrupt enables, clock pause,
// reset, suspend and polling.

#pragma once

#include <cstdint>

#include "irisk/drivers/buses/CSpmiController.h"

namespace irisk {

class CSpmiControllerVorn : public CSpmiController {
 public:
  /// A CSR group or word index for a line that has none.
  static constexpr uint8_t kNoRoute = 255;

  /// `master` is the ISP's master number on the bus, 0-3.
  CSpmiControllerVorn(const char* name, vrm::CObject* parent, uint8_t master, uint64_t configBase,
                      uint64_t registerBase, uint32_t line, int priority);
  ~CSpmiControllerVorn() override;

  int DbgLevelSet(int level) override;
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  int Reset() override;
  int Standby(bool enter) override;
  uint32_t PollWait(uint32_t tries) override;
  uint32_t IRQGetVector() override;
  uint32_t IRQEnableVector(uint32_t vector, bool enable) override;
  void IRQClearVector(uint32_t vector) override;
  uint32_t RequestEnqueue(CSpmiRequest* entry) override;
  uint32_t ResponseDequeue(CSpmiResponse* response) override;
  uint32_t FaultDequeue(CSpmiFault* fault) override;
  uint32_t DrainFaultQueue(bool process) override;
  void ShowQueueStatus() override;
  bool ResponseQueueEmpty() override;
  bool SpmiHwOK() const override { return hardwareOk_ != 0; }
  uint32_t ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) override;
  uint32_t ExternalInterruptEnable(uint32_t index, bool enable) override;
  uint32_t ExternalInterruptDisable(uint32_t index, bool single) override;
  uint32_t ExternalInterruptSemaRegister(uint8_t slave, uint32_t vectorIndex,
                                         vrm::Semaphore semaphore) override;
  uint32_t ExternalInterruptSemaUnregister(uint32_t vectorIndex, vrm::Semaphore semaphore) override;
  uint32_t SetClockPause(uint8_t slave, uint32_t value) override;
  uint32_t Suspend() override;

  /// A 32-bit store or load at base + offset; nothing, and a log line, while unmapped.
  virtual void RegWrite(uint64_t base, uint64_t offset, uint32_t value);
  virtual uint32_t RegRead(uint64_t base, uint64_t offset);

 protected:
  /// The set-up that both generations share; `label` and `routeOffset` are the generation's.
  uint32_t BasesApply(uint64_t configBase, uint64_t registerBase, const char* label,
                      uint64_t routeOffset);
  /// A register of this master's queue block.
  uint64_t QueueOffset(uint64_t offset) const;
  /// Creates the request pool and the pending list, each record once in the pool.
  void RequestRecordsCreate();

  uint8_t csrGroup_ = 0;
  uint8_t csrIndex_ = 0;
  CSpmiRequest requests_[kRequests] = {};
  uint8_t externalGroupCount_ = 0;
};

}  // namespace irisk
