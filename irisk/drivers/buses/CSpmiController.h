// irisk's master on the ISP's SPMI buses: register reads and writes become SPMI requests in the
// hardware request queue, the responses that come back are matched to the callers that wait for
// them, bus faults are logged, and the slaves' interrupt vectors are dispatched to the semaphores
// registered for them. The camera bridge (slave 9) is reached only through it. The hardware's
// queues and registers are the subclasses' (CSpmiControllerVorn, CSpmiControllerWexa).

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "vrm/containers/CFifo.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// The MIPI SPMI command set, by command byte with its count, address or data bits zero.
enum eSpmiCommand : uint32_t {
  kSpmiExtendedWrite = 0x00,
  kSpmiReset = 0x10,
  kSpmiSleep = 0x11,
  kSpmiShutdown = 0x12,
  kSpmiWakeup = 0x13,
  kSpmiAuthenticate = 0x14,
  kSpmiMasterRead = 0x15,
  kSpmiMasterWrite = 0x16,
  kSpmiExtendedRead = 0x20,
  kSpmiExtendedWriteLong = 0x30,
  kSpmiExtendedReadLong = 0x38,
  kSpmiRegisterWrite = 0x40,
  kSpmiRegisterRead = 0x60,
  kSpmiRegister0Write = 0x80,
  kSpmiCommandNone = 0x7FFFFFFF,
};

struct CSpmiRequest {
  int32_t debugLevel;
  vrm::Semaphore semaphore;  // 0: none
  uint32_t header;
  uint8_t data[16];
  uint32_t command;  // eSpmiCommand
  uint8_t slave;
  uint16_t address;
  uint8_t notify;
  uint8_t size;          // data bytes of this request
  uint8_t* destination;  // where a read's data goes
};

struct CSpmiResponse {
  int32_t debugLevel;
  uint32_t header;
  uint8_t data[16];
  uint32_t command;
  uint8_t slave;
  uint16_t address;
  uint8_t length;
  uint8_t extensionCount;
  uint8_t dataSet;
  uint8_t notified;
};

struct CSpmiFault {
  int32_t debugLevel;
  uint32_t header;
  uint32_t type;
  uint32_t command;
  uint8_t id;
  uint8_t master;
  uint16_t address;
  uint32_t error;
  uint32_t extension;
};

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

  CSpmiController(const char* name, vrm::CObject* parent, uint64_t configBase,
                  uint64_t registerBase, uint32_t line, int priority);
  ~CSpmiController() override;

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  int Reset() override { return 0; }
  int Standby(bool enter) override;

  uint32_t Read(uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t timeout) override;
  uint32_t Write(uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t timeout) override;
  uint32_t Write(uint16_t slave, uint16_t reg, uint8_t value, uint32_t ignored) override;
  uint32_t Write(uint16_t slave, uint16_t reg, uint16_t value, uint32_t ignored) override;
  uint32_t Write(uint16_t slave, uint16_t reg, uint32_t value, uint32_t ignored) override;

  virtual uint32_t PollWait(uint32_t tries) = 0;
  virtual uint32_t IRQGetVector() = 0;
  virtual uint32_t IRQEnableVector(uint32_t vector, bool enable) = 0;
  virtual void IRQClearVector(uint32_t vector) = 0;
  virtual uint32_t RequestEnqueue(CSpmiRequest* entry) = 0;
  virtual uint32_t ResponseDequeue(CSpmiResponse* response) = 0;
  virtual uint32_t FaultDequeue(CSpmiFault* fault) = 0;
  virtual uint32_t DrainFaultQueue(bool process) = 0;
  virtual void ShowQueueStatus() = 0;
  virtual bool SpmiHwOK() const { return hardwareOk_ != 0; }
  virtual uint32_t ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) = 0;
  virtual uint32_t ExternalInterruptEnable(uint32_t index, bool enable) = 0;
  virtual uint32_t ExternalInterruptDisable(uint32_t index, bool disable) = 0;
  virtual uint32_t ExternalInterruptSemaRegister(uint8_t slave, uint32_t vectorIndex,
                                                 vrm::Semaphore semaphore) = 0;
  virtual uint32_t ExternalInterruptSemaUnregister(uint32_t vectorIndex,
                                                   vrm::Semaphore semaphore) = 0;
  virtual uint32_t SetClockPause(uint8_t slave, uint32_t value) = 0;
  virtual uint64_t LastIrqTimeGet() const { return lastIrqTime_; }
  virtual uint32_t SpareSpmiOp() { return 0; }
  virtual uint32_t Suspend() { return 0; }

  /// The transfer entry points, which the camera bridge calls directly. The call waits when
  /// `semaphore` is the controller's completion semaphore.
  uint32_t ReadInternal(uint32_t option, vrm::Semaphore semaphore, uint32_t timeout, uint16_t slave,
                        const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                        uint64_t dataLen, bool autoIncrement);
  uint32_t WriteInternal(uint32_t option, vrm::Semaphore semaphore, uint32_t timeout,
                         uint16_t slave, const uint8_t* subAddr, uint64_t subAddrLen,
                         const uint8_t* data, uint64_t dataLen, bool autoIncrement);
  vrm::Semaphore CompletionSemaphoreGet() const { return completion_; }

 protected:
  struct sVectorEntry {
    uint8_t slave;
    vrm::Semaphore semaphores[kVectorSemaphores + 1];  // ended by 0
  };

  uint8_t master_ = 0;
  uint8_t mapped_ = 0;
  sVectorEntry vectors_[kVectors] = {};
  uint32_t lastVector_ = 0;
  uint64_t configBase_ = 0;
  uint64_t spmiBase_ = 0;
  uint8_t interruptMode_ = 1;
  int32_t interruptHandle_ = 0;
  uint32_t line_ = 0;
  vrm::Semaphore responseSemaphore_ = 0;
  vrm::Semaphore faultSemaphore_ = 0;
  uint8_t lastFaultIndex_ = 255;
  vrm::Task task_ = 0;
  vrm::Resource controllerLock_ = 0;
  vrm::Resource busLock_ = 0;
  vrm::Semaphore completion_ = 0;
  uint8_t hardwareOk_ = 1;
  uint32_t faultCount_ = 0;
  vrm::CPool* requestPool_ = nullptr;
  vrm::CList* pending_ = nullptr;
  vrm::Resource queueLock_ = 0;
  CSpmiResponse response_ = {};
  CSpmiFault fault_ = {};
  uint64_t lastIrqTime_ = 0;
  uint64_t spmiDumpAddrs_ = 0;
};

/// The hardware operations of the queues, vectors, external interrupts, clock pause, reset and
/// suspend.
class CSpmiControllerVorn : public CSpmiController {
 public:
  CSpmiControllerVorn(const char* name, vrm::CObject* parent, uint8_t master, uint64_t configBase,
                      uint64_t registerBase, uint32_t line, int priority);

  int DbgLevelSet(int level) override;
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
  uint32_t ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) override;
  uint32_t ExternalInterruptEnable(uint32_t index, bool enable) override;
  uint32_t ExternalInterruptDisable(uint32_t index, bool disable) override;
  uint32_t ExternalInterruptSemaRegister(uint8_t slave, uint32_t vectorIndex,
                                         vrm::Semaphore semaphore) override;
  uint32_t ExternalInterruptSemaUnregister(uint32_t vectorIndex, vrm::Semaphore semaphore) override;
  uint32_t SetClockPause(uint8_t slave, uint32_t value) override;
  uint32_t Suspend() override;

  void RegWrite(uint64_t base, uint64_t offset, uint32_t value);
  uint32_t RegRead(uint64_t base, uint64_t offset);

 protected:
  uint8_t csrGroup_ = 0;
  uint8_t csrIndex_ = 0;
  CSpmiRequest requests_[kRequests] = {};
  uint8_t externalGroupCount_ = 0;
};

/// The controller that the configurator makes on generation-12 hardware, up to three of them on
/// lines 29 to 31.
class CSpmiControllerWexa : public CSpmiControllerVorn {
 public:
  static constexpr uint32_t kFirstLine = 29;

  CSpmiControllerWexa(const char* name, vrm::CObject* parent, uint64_t configBase,
                      uint64_t registerBase, uint32_t line, int priority);
  ~CSpmiControllerWexa() override;

  uint32_t ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) override;
};

}  // namespace irisk
