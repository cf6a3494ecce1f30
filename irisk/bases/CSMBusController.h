// The I2C (SMBus) master through which sensor, actuator, strobe, expander, DAC, power-supply and
// calibration-memory drivers reach their chips: one object for each of the ISP's four SMB master
// blocks.
//
// A synchronous transfer (Read, Write) enqueues one request, starts it and waits for it. A batch
// (EnqueueWrite, EnqueueQuickWrite, ReadAsync) is started whole by Trigger, which refuses it when
// it would overflow the command FIFO or not finish before the sensor's next frame boundary.
// The interrupt handler counts completions and wakes SmbTask, which moves received bytes to their
// callers, signals them and recovers from NACKs, time-outs and jams.
//
// Locks: every public operation holds the controller lock; pool and queue work holds the queue
// lock, always taken after the controller lock. The interrupt handler takes neither.
//
// The controller is defined with the other bus masters in drivers/buses/; the device bases, which
// stand beneath the drivers and hold their bus, reach it through this declaration.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "base/registers.h"
#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "vrm/containers/CFifo.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// An ISP I2C bus's clock and the three setup words of its block.
struct sSMBSetupRegs {
  uint32_t speed;  // Hz
  uint32_t word1;
  uint32_t word2;  // timing: bits 20-31 enter the divider
  uint32_t word3;
};

/// The kind of update that a batch belongs to; only the V-blank margin callback looks at it.
enum eDeviceI2CUpdateType : uint32_t {
  kI2CUpdateNone = 0,
  kI2CUpdateExposure = 1,
  kI2CUpdateFrameLength = 2,
  kI2CUpdateAnalogGain = 3,
  kI2CUpdateExposureAndFrameLength = 4,
  kI2CUpdateDigitalGain = 5,
};

/// One transfer, from the pool to the trigger queue, the request queue and back.
struct sSMBRequest {
  static constexpr uint16_t kRead = 1;
  static constexpr uint16_t kWrite = 2;

  uint64_t timestamp;  // the ISP time code when it was enqueued
  int16_t tag;         // printed in the discard lines; this controller leaves it 0
  uint16_t kind;       // bit 0 set: a read
  uint16_t address;    // 7 bits
  /// For a quick write these two hold the sub-address and the value themselves.
  union {
    const uint8_t* bytes;
    uint32_t value;
  } subAddr;
  uint64_t subAddrLen;
  union {
    uint8_t* bytes;
    const uint8_t* source;
    uint32_t value;
  } data;
  uint64_t dataLen;
  vrm::Semaphore semaphore;  // signalled when it completes; 0: none
  uint8_t synchronous;       // a caller waits on the completion semaphore
  uint8_t quick;

  bool IsRead() const { return (kind & 1) != 0; }
  /// The words that it takes in the command FIFO.
  uint64_t FifoEntries() const { return IsRead() ? subAddrLen + 3 : subAddrLen + dataLen + 1; }
};

class CSMBusController : public CIOController {
 public:
  /// Microseconds left before the frame boundary for an update of that kind; 0xFFFFFFFF: no limit.
  using VBlankMargin = uint32_t (*)(void* context, eDeviceI2CUpdateType type);

  // Results.
  static constexpr uint32_t kOk = 0;
  static constexpr uint32_t kFailed = 1;
  static constexpr uint32_t kTryAgain = 2;  // only a subclass's Trigger gives it
  static constexpr uint32_t kFifoFull = 3;
  static constexpr uint32_t kNoTime = 4;

  static constexpr int kRequests = 32;
  static constexpr uint64_t kMaxReadLength = 127;
  static constexpr uint32_t kDefaultTimeoutTicks = 100;
  static constexpr int kAttempts = 5;
  static constexpr uint32_t kDefaultSpeed = 400000;
  static constexpr uint32_t kNoLimit = 0xFFFFFFFF;
  static constexpr int kTaskStack = 2048;

  /// With a null register base this is a controller without hardware, as a dummy is.
  CSMBusController(const char* name, vrm::CObject* parent, uint64_t registerBase, uint32_t line,
                   int priority);
  /// No hardware: the base of the camera bridge's controller.
  CSMBusController(const char* name, vrm::CObject* parent);
  ~CSMBusController() override;

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  /// 0, or 1 when SCL stays low.
  int Reset() override;
  int Standby(bool enter) override;

  /// At most 127 bytes.
  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t timeout) override;
  /// Up to five attempts.
  uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t timeout) override;
  /// A 16-bit register and a big-endian value; the time-out is the default.
  uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t ignored) override;
  uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t ignored) override;
  uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t ignored) override;

  /// The bytes land in `data`, and then `semaphore` is signalled, when the task has the completion.
  virtual uint32_t ReadAsync(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                             uint8_t* data, uint64_t dataLen, vrm::Semaphore semaphore,
                             uint32_t ignored);
  virtual uint32_t ReadWithPriority(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                    uint8_t* data, uint64_t dataLen, uint32_t priority,
                                    uint32_t timeout);
  virtual uint32_t WriteWithPriority(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                     const uint8_t* data, uint64_t dataLen, uint32_t priority,
                                     uint32_t timeout);
  /// Does nothing.
  virtual uint32_t WriteNoAck(uint8_t, uint8_t, uint8_t, uint32_t) { return 0; }
  /// The caller's buffers must stay valid until the batch completes. 1 when no request record is
  /// free.
  virtual uint32_t EnqueueWrite(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                const uint8_t* data, uint64_t dataLen, uint32_t ignored);
  /// Sub-address and value are integers, sent most significant byte first.
  virtual uint32_t EnqueueQuickWrite(uint16_t address, uint32_t subAddrValue, uint64_t subAddrLen,
                                     uint32_t value, uint64_t valueLen, uint32_t ignored);
  /// Starts the whole batch: 0, 3 (FIFO full) or 4 (no time); `semaphore` goes to the last request.
  virtual uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType updateType,
                           vrm::Semaphore semaphore);
  /// Polls the pending count up to `polls` times, a tick apart: 0 when it reads 0.
  virtual uint32_t Wait(uint32_t polls, uint32_t ignored);
  virtual void RegisterVBlankMargin(VBlankMargin callback, void* context);
  virtual bool SmbHwOK() const { return hardwareOk_ != 0; }
  /// Programs the block's timing for ISP bus `bus`. 0, or a subclass's failed step.
  virtual uint32_t SetSMBRegisters(uint32_t bus, uint32_t ignored);
  /// 1 for 0 Hz.
  virtual uint32_t SetOutputClockFrequency(uint32_t hz);
  virtual bool IsDummy() const { return false; }
  virtual uint32_t SetOutputDriveStrength(float) { return 1; }

  /// A sub-address of `length` bytes as an integer; 0xFFFFFFFF for a null one or one above 4.
  uint32_t SubAddrGet(const uint8_t* subAddr, uint64_t length) const;

  /// The counter is this controller's count of failed transfers, which the interrupt raises. A
  /// probe takes back the miss that it expected when a chip did not answer by adding -1 (the
  /// amount is signed); the count never goes below 0.
  void CounterAdd(uint32_t amount) override {
    const int64_t sum = int64_t{counter_} + static_cast<int32_t>(amount);
    counter_ = static_cast<uint32_t>(sum < 0 ? 0 : sum > 0xFFFFFFFF ? 0xFFFFFFFF : sum);
  }

  uint32_t ClockDividerGet() const { return clockDivider_; }
  uint32_t BusSpeedGet() const { return busSpeed_; }
  uint16_t ErrorsDetectedGet() const { return errDetected_; }
  /// The transfers completed but not yet handled, from the two counters, which both wrap.
  static uint32_t CompletionsPending(uint32_t completed, uint32_t processed) {
    return completed - processed;
  }

 protected:
  /// What a synchronous transfer came to.
  enum eTransferState : uint32_t { kPending = 0, kDone = 1, kFailedState = 2 };

  struct sRequestSpec {
    uint16_t kind;
    uint16_t address;
    const uint8_t* subAddr;
    uint32_t subAddrValue;
    uint64_t subAddrLen;
    uint8_t* data;
    uint32_t value;
    uint64_t dataLen;
    bool synchronous;
    bool quick;

    /// A read or a write of the caller's bytes.
    static sRequestSpec Bytes(uint16_t kind, uint16_t address, const uint8_t* subAddr,
                              uint64_t subAddrLen, const uint8_t* data, uint64_t dataLen,
                              bool synchronous) {
      return {.kind = kind,
              .address = address,
              .subAddr = subAddr,
              .subAddrValue = 0,
              .subAddrLen = subAddrLen,
              .data = const_cast<uint8_t*>(data),
              .value = 0,
              .dataLen = dataLen,
              .synchronous = synchronous,
              .quick = false};
    }
  };

  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
  static uint16_t CountAdjusted(uint16_t count, int32_t delta) {
    const int64_t sum = int64_t{count} + delta;
    return static_cast<uint16_t>(sum < 0 ? 0 : sum > 0xFFFF ? 0xFFFF : sum);
  }
  /// The SMB blocks' input clock, as the configurator gives it.
  static uint32_t SmbInputClockHz();

 private:
  class CTransfer;

  static int SmbISR(void* self);
  void SmbTask();

  uint32_t EnqueueOps(const sRequestSpec& spec);
  uint32_t TriggerLocked(bool checkTime, eDeviceI2CUpdateType updateType, vrm::Semaphore semaphore);
  uint32_t WriteAttempt(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                        const uint8_t* data, uint64_t dataLen, uint32_t timeout);
  void SendReadOps(const sSMBRequest& request);
  void SendWriteOps(const sSMBRequest& request);
  void XenProcess();
  void OneReqProcess(sSMBRequest* request);
  void ErrProcess();
  void DrainUnrequested();
  /// Under the queue lock.
  void RequestReturn(sSMBRequest* request);
  void QueueReturnAll(vrm::CFifo& queue);
  void DiscardInFlight(const char* label);
  uint32_t DividerCompute(uint32_t speed) const;
  uint32_t ReadTimeoutLog(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                          uint64_t start) const;
  bool PinsCheck();
  void ControllerRecover();

  int interruptHandle_ = 0;
  uint32_t line_ = 0;
  vrm::Semaphore transferDone_ = 0;
  vrm::Semaphore error_ = 0;
  vrm::Semaphore jam_ = 0;
  vrm::Task task_ = 0;
  vrm::Resource controllerLock_ = 0;
  vrm::Resource queueLock_ = 0;
  volatile uint32_t smsta_ = 0;
  volatile uint32_t xfsta_ = 0;
  volatile uint32_t errorStatus_ = 0;
  uint8_t drain_[256] = {};
  volatile uint32_t transferState_ = kPending;
  vrm::Semaphore completion_ = 0;
  volatile uint32_t completionCount_ = 0;
  uint32_t processedCount_ = 0;
  uint32_t clockDivider_ = 0;
  uint32_t busSpeed_ = kDefaultSpeed;
  vrm::CPool* requestPool_ = nullptr;
  vrm::CFifo* requestQueue_ = nullptr;
  vrm::CFifo* triggerQueue_ = nullptr;
  uint8_t hardwareOk_ = 0;
  volatile uint8_t errorPending_ = 0;
  uint16_t errDetected_ = 0;
  uint64_t i2cDumpAddrs_ = 0;
  sSMBSetupRegs setup_ = {};
  VBlankMargin vblankMargin_ = nullptr;
  void* vblankContext_ = nullptr;
  uint8_t maxSubAddrLen_ = 4;
};

/// Stands for a bus that the board does not wire: touches no hardware and reports success.
class CSMBusControllerDummy : public CSMBusController {
 public:
  CSMBusControllerDummy(const char* name, vrm::CObject* parent)
      : CSMBusController(name, parent, 0, 0, 0) {}

  void Info() const override {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  /// Zeroes `data`.
  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t timeout) override;
  uint32_t Write(uint16_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t, uint32_t) override {
    return 0;
  }
  uint32_t Write(uint16_t, uint16_t, uint8_t, uint32_t) override { return 0; }
  uint32_t Write(uint16_t, uint16_t, uint16_t, uint32_t) override { return 0; }
  uint32_t Write(uint16_t, uint16_t, uint32_t, uint32_t) override { return 0; }
  uint32_t ReadAsync(uint16_t, const uint8_t*, uint64_t, uint8_t*, uint64_t, vrm::Semaphore,
                     uint32_t) override {
    return 0;
  }
  uint32_t EnqueueWrite(uint16_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t,
                        uint32_t) override {
    return 0;
  }
  uint32_t EnqueueQuickWrite(uint16_t, uint32_t, uint64_t, uint32_t, uint64_t, uint32_t) override {
    return 0;
  }
  uint32_t Trigger(bool, eDeviceI2CUpdateType, vrm::Semaphore) override { return 0; }
  uint32_t Wait(uint32_t, uint32_t) override { return 0; }
  void RegisterVBlankMargin(VBlankMargin, void*) override {}
  bool SmbHwOK() const override { return true; }
  uint32_t SetSMBRegisters(uint32_t, uint32_t) override { return 0; }
  uint32_t SetOutputClockFrequency(uint32_t) override { return 0; }
  bool IsDummy() const override { return true; }
};

}  // namespace irisk
