// irisk's master on the ISP's SPMI buses: register reads and writes become SPMI requests in the
// hardware request queue, the responses that come back are matched to the callers that wait for
// them, bus faults are logged, and the slaves' interrupt vectors are dispatched to the semaphores
// registered for them. The camera bridge (slave 9) is reached only through it. The hardware's
// queues and registers are the subclasses' (CSpmiControllerVorn, CSpmiControllerWexa).

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "irisk/drivers/buses/CSpmiRecords.h"
#include "vrm/containers/CFifo.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// Locks: the controller lock (recursive) is held for the whole of a transfer; the bus lock, where
/// one exists, orders pushing requests against response matching and is always taken before the
/// queue lock, which guards the request pool, the pending list and each read of a fault from the
/// hardware. The interrupt handler takes none of them.
class CSpmiController : public CIOController {
 public:
  // Results.
  static constexpr uint32_t kOk = 0;
  static constexpr uint32_t kFailed = 1;
  static constexpr uint32_t kTimedOut = 2;

  static constexpr int kVectors = 256;
  static constexpr int kVectorSemaphores = 4;
  static constexpr int kRequests = 64;
  static constexpr int kTaskStack = 2048;
  /// What a time-out of kDefaultTimeout becomes, in ticks: the register forms' own.
  static constexpr uint32_t kDefaultTimeoutTicks = 10;

  /// Without either base there is no task and no hardware.
  CSpmiController(const char* name, vrm::CObject* parent, uint64_t configBase,
                  uint64_t registerBase, uint32_t line, int priority);
  ~CSpmiController() override;

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  int Reset() override { return 0; }
  int Standby(bool enter) override;

  /// `slave` 0-15; a sub-address of 1 or 2 bytes. Blocks for up to `timeout` ticks: 0, 1 for a
  /// refused transfer, 2 when no response came.
  uint32_t Read(uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t timeout) override;
  uint32_t Write(uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t timeout) override;
  /// At a 16-bit register, the value most significant byte first, with a time-out of 10 ticks.
  uint32_t Write(uint16_t slave, uint16_t reg, uint8_t value, uint32_t ignored) override;
  uint32_t Write(uint16_t slave, uint16_t reg, uint16_t value, uint32_t ignored) override;
  uint32_t Write(uint16_t slave, uint16_t reg, uint32_t value, uint32_t ignored) override;

  virtual uint32_t PollWait(uint32_t tries) = 0;
  /// The lowest pending and enabled vector, or 288 when none is. Safe in an interrupt handler.
  virtual uint32_t IRQGetVector() = 0;
  virtual uint32_t IRQEnableVector(uint32_t vector, bool enable) = 0;
  virtual void IRQClearVector(uint32_t vector) = 0;
  virtual uint32_t RequestEnqueue(CSpmiRequest* entry) = 0;
  virtual uint32_t ResponseDequeue(CSpmiResponse* response) = 0;
  virtual uint32_t FaultDequeue(CSpmiFault* fault) = 0;
  virtual uint32_t DrainFaultQueue(bool process) = 0;
  virtual void ShowQueueStatus() = 0;
  /// Whether the hardware's response queue holds nothing.
  virtual bool ResponseQueueEmpty() { return true; }
  virtual bool SpmiHwOK() const { return hardwareOk_ != 0; }
  virtual uint32_t ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) = 0;
  virtual uint32_t ExternalInterruptEnable(uint32_t index, bool enable) = 0;
  virtual uint32_t ExternalInterruptDisable(uint32_t index, bool single) = 0;
  /// `vectorIndex` is an entry of the vector table: 0-191 the hardware vectors of that number,
  /// 192-255 the vectors 224-287.
  virtual uint32_t ExternalInterruptSemaRegister(uint8_t slave, uint32_t vectorIndex,
                                                 vrm::Semaphore semaphore) = 0;
  virtual uint32_t ExternalInterruptSemaUnregister(uint32_t vectorIndex,
                                                   vrm::Semaphore semaphore) = 0;
  virtual uint32_t SetClockPause(uint8_t slave, uint32_t value) = 0;
  /// Microseconds of the ISP time code when the last interrupt came.
  virtual uint64_t LastIrqTimeGet() const { return lastIrqTime_; }
  virtual uint32_t SpareSpmiOp() { return 0; }
  virtual uint32_t Suspend() { return 0; }

  /// The transfer entry points, which the camera bridge calls directly. `semaphore` is signalled
  /// when the last response comes; when it is the completion semaphore the call waits for it.
  /// Without `autoIncrement` every chunk goes to the same address (a FIFO register).
  uint32_t ReadInternal(uint32_t option, vrm::Semaphore semaphore, uint32_t timeout, uint16_t slave,
                        const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                        uint64_t dataLen, bool autoIncrement);
  uint32_t WriteInternal(uint32_t option, vrm::Semaphore semaphore, uint32_t timeout,
                         uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen,
                         const uint8_t* data, uint64_t dataLen, bool autoIncrement);
  vrm::Semaphore CompletionSemaphoreGet() const { return completion_; }
  uint32_t FaultCountGet() const { return faultCount_; }

 protected:
  struct sVectorEntry {
    uint8_t slave;
    vrm::Semaphore semaphores[kVectorSemaphores + 1];  // ended by 0
  };

  struct sTransfer;

  uint32_t RequestProcess(CSpmiRequest** entries, uint32_t count, uint32_t timeout);
  uint32_t ResponseProcess(CSpmiResponse* response);
  uint32_t FaultProcess(const CSpmiFault* fault);
  /// Whether the response answers the request: command, id, a short register's address, length.
  bool RequestResponseHeaderCompare(const CSpmiRequest* request,
                                    const CSpmiResponse* response) const;
  /// Under the queue lock: takes the entry off the pending list, if it is there, and gives it
  /// back to the pool.
  void RequestReturn(CSpmiRequest* entry);
  /// Under the queue lock: every pending entry back to the pool.
  void PendingReturnAll();
  /// Unregisters the handler and ends the task; once. The destructors call it before they free
  /// what the task uses.
  void TaskStop();
  /// The vector table's entry for a hardware vector, or null for a vector that has none.
  sVectorEntry* VectorEntryGet(uint32_t vector);

  uint8_t master_ = 0;
  volatile uint8_t mapped_ = 0;
  sVectorEntry vectors_[kVectors] = {};
  volatile uint32_t lastVector_ = 0;
  uint64_t configBase_ = 0;
  uint64_t spmiBase_ = 0;
  uint8_t interruptMode_ = 1;
  int32_t interruptHandle_ = 0;
  uint32_t line_ = 0;
  vrm::Semaphore responseSemaphore_ = 0;
  vrm::Semaphore faultSemaphore_ = 0;
  volatile uint8_t lastFaultIndex_ = 255;
  vrm::Task task_ = 0;
  vrm::Resource controllerLock_ = 0;
  vrm::Resource busLock_ = 0;
  vrm::Semaphore completion_ = 0;
  uint8_t hardwareOk_ = 1;
  volatile uint32_t faultCount_ = 0;
  vrm::CFifo* requestPool_ = nullptr;  // the free request records
  vrm::CList* pending_ = nullptr;      // the records in the hardware, oldest first
  vrm::Resource queueLock_ = 0;
  CSpmiResponse response_ = {};
  CSpmiFault fault_ = {};
  volatile uint64_t lastIrqTime_ = 0;
  uint64_t spmiDumpAddrs_ = 0;
  bool taskStopped_ = false;

 private:
  static int SpmiISR(void* self);
  void SpmiTask();
  static sTransfer TransferOf(bool read, uint32_t option, vrm::Semaphore semaphore,
                              uint32_t timeout, uint16_t slave, const uint8_t* subAddr,
                              uint64_t subAddrLen, uint64_t dataLen, bool autoIncrement);
  /// Refuses a transfer that no command carries; else makes it.
  uint32_t TransferChecked(const sTransfer& transfer, uint64_t subAddrLen);
  uint32_t Transfer(const sTransfer& transfer);
};

}  // namespace irisk
