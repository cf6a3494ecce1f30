// The ordinary SMBus interface on a camera module's I2C bus that is wired to one of the Harro
// camera bridge's serial interface bridges (SIB 0-3). Each transaction becomes a command packet in
// the SIB's low- or high-priority command FIFO, written over SPMI to slave 9; completions, NACKs,
// errors and FIFO watermarks arrive as the bridge's SPMI interrupt vectors, whose semaphores
// SmbTask waits on, so nothing here runs in interrupt context.
//
// Locks: public operations hold the controller lock; the queues, counters and occupancies change
// under the queue lock, always taken after it (Trigger lets it go while it waits for room). Both
// are recursive.

#pragma once

#include <cstdint>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/connectivity.h"

namespace irisk {

class CSpmiController;

/// 0 LP, 1 HP; anything else is the controller's default, which is LP.
enum eHarroSibPriority : int32_t {
  kSibLowPriority = 0,
  kSibHighPriority = 1,
};

/// A request of the bridge: the controller's, with what its command FIFO needs.
struct sHarroSMBRequest {
  sSMBRequest base;
  uint8_t commandId;
  int32_t priority;
  uint8_t fifoBytes;
};

class CSMBusControllerHarroBridge : public CSMBusController {
 public:
  static constexpr int kRequests = 128;
  static constexpr int kInFlight = 64;
  static constexpr uint32_t kDefaultSpeed = 1000000;
  static constexpr uint16_t kSlave = 9;
  static constexpr uint32_t kSibs = 4;
  // The command FIFOs' room in bytes, and what one batch may take of each.
  static constexpr uint32_t kLpFifoBytes = 191;
  static constexpr uint32_t kHpFifoBytes = 63;
  static constexpr uint32_t kLpBatchBytes = 192;
  static constexpr uint32_t kHpBatchBytes = 64;
  /// Sub-address and data of one packet, and one read.
  static constexpr uint64_t kMaxPacketBytes = 64;
  static constexpr uint64_t kMaxReadBytes = 128;
  static constexpr uint32_t kTimeoutTicks = 10;

  /// `sib` 0-3 on the bridge behind `spmi` (SPMI bus `spmiIndex`). Another SIB leaves the
  /// controller without a task, and every transfer fails.
  CSMBusControllerHarroBridge(const char* name, vrm::CObject* parent, CSpmiController* spmi,
                              uint32_t spmiIndex, uint32_t sib, int priority);
  ~CSMBusControllerHarroBridge() override;

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  int Reset() override;
  int Standby(bool enter) override;
  /// At most 128 bytes, on the default priority.
  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t timeout) override;
  uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t timeout) override;
  /// A 2-byte register and a big-endian value; the last argument is the priority.
  uint32_t Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t priority) override;
  uint32_t Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t priority) override;
  uint32_t Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t priority) override;
  uint32_t ReadAsync(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                     uint64_t dataLen, vrm::Semaphore semaphore, uint32_t priority) override;
  uint32_t ReadWithPriority(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                            uint8_t* data, uint64_t dataLen, uint32_t priority,
                            uint32_t timeout) override;
  uint32_t WriteWithPriority(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                             const uint8_t* data, uint64_t dataLen, uint32_t priority,
                             uint32_t timeout) override;
  uint32_t EnqueueWrite(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                        const uint8_t* data, uint64_t dataLen, uint32_t priority) override;
  uint32_t EnqueueQuickWrite(uint16_t address, uint32_t subAddrValue, uint64_t subAddrLen,
                             uint32_t value, uint64_t valueLen, uint32_t priority) override;
  /// 0; 1 for a batch larger than a FIFO or a send that failed; 3 when it finds no room; 4 when
  /// it would not end before the frame boundary.
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType updateType,
                   vrm::Semaphore semaphore) override;
  /// Polls the priority's done flag once a tick: 0 when it came.
  uint32_t Wait(uint32_t polls, uint32_t priority) override;
  void RegisterVBlankMargin(VBlankMargin callback, void* context) override;
  bool SmbHwOK() const override { return hardwareOk_ != 0; }
  /// Flushes and enables the SIB and registers its vectors (unless bit 0 of `skipVectors`);
  /// 0 or the failing SPMI transfer's result.
  uint32_t SetSMBRegisters(uint32_t sib, uint32_t skipVectors) override;
  /// 100, 400 or 1000 kHz: 0; 1 for another speed; or the failing transfer's result.
  uint32_t SetOutputClockFrequency(uint32_t hz) override;
  bool IsDummy() const override { return false; }
  uint32_t SetOutputDriveStrength(float milliamperes) override;

  virtual uint32_t SendWriteOps(sHarroSMBRequest* request);
  virtual uint32_t SendReadOps(sHarroSMBRequest* request);
  virtual void XenProcess(eHarroSibPriority priority);
  virtual void WarnProcess();
  virtual void ErrProcess();
  virtual uint32_t NackProcess();
  virtual uint16_t CmdFifoOccupancyGet(eHarroSibPriority priority);
  virtual bool LpCmdFifoReady();
  virtual uint32_t TestModeEnable(bool enable);
  virtual uint8_t SclDrvStrengthRegVal(float milliamperes);
  virtual uint8_t SdaDrvStrengthRegVal(float milliamperes);

  uint32_t SibIndex() const { return static_cast<uint32_t>(deviceId_); }
  uint32_t SetupSpeedGet() const { return setup_.speed; }
  uint32_t BridgeBusSpeedGet() const { return busSpeed_; }
  uint16_t ErrDetectedGet() const { return errDetected_; }
  /// The bridge counts its failed transfers in its own error count, so that is what the device
  /// counter reads, clears and takes back.
  uint32_t CounterGet() const override { return errDetected_; }
  void CounterAdd(uint32_t amount) override {
    errDetected_ = CountAdjusted(errDetected_, static_cast<int32_t>(amount));
  }
  void CounterClear() override { errDetected_ = 0; }
  uint8_t CommandIdMaskGet() const { return commandIdMask_; }

 protected:
  /// A push that the LP FIFO refused because its last command has not been taken.
  static constexpr uint32_t kDropped = 4;

  /// The SIB's registers: 0x3n00 + offset.
  uint16_t SibRegister(uint16_t offset) const {
    return static_cast<uint16_t>(0x3000 + (SibIndex() << 8) + offset);
  }
  /// Whether construction found a SIB: from before the task runs, which needs it.
  bool Usable() const { return requestPool_ != nullptr; }
  static eHarroSibPriority PriorityOf(uint32_t priority);
  /// A sub-address as the messages show it; 0 when there is none.
  uint32_t SubAddrValue(const uint8_t* subAddr, uint64_t subAddrLen) const {
    return subAddr == nullptr || subAddrLen == 0 ? 0 : SubAddrGet(subAddr, subAddrLen);
  }
  uint32_t SubAddrValue(const sSMBRequest& r) const {
    return r.quick ? r.subAddr.value : SubAddrValue(r.subAddr.bytes, r.subAddrLen);
  }
  static const char* PriorityName(int32_t priority);

  uint32_t ReadInternal(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                        uint8_t* data, uint64_t dataLen, uint32_t timeout,
                        eHarroSibPriority priority);
  uint32_t WriteInternal(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                         const uint8_t* data, uint64_t dataLen, uint32_t timeout,
                         eHarroSibPriority priority);
  /// A synchronous transfer's wait and retry, shared by both directions.
  uint32_t Transfer(bool read, uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                    uint8_t* data, uint64_t dataLen, uint32_t timeout, eHarroSibPriority priority);
  uint32_t EnqueueOps(bool read, uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                      const uint8_t* data, uint64_t dataLen, eHarroSibPriority priority, bool quick,
                      uint32_t subAddrValue, uint32_t value);
  uint32_t TriggerLocked(bool checkTime, eDeviceI2CUpdateType updateType, vrm::Semaphore semaphore);
  /// Sends the trigger queue's requests in order; the result of the last.
  uint32_t BatchSend(vrm::Semaphore semaphore);
  uint32_t CmdFifoFill(const uint8_t* bytes, uint32_t size, eHarroSibPriority priority,
                       bool checkLp);
  uint32_t ReadFifoDrain(uint8_t* buffer, uint64_t size, eHarroSibPriority priority);
  uint32_t ReadFifoFlush(eHarroSibPriority priority);
  uint32_t QueueFlush(eHarroSibPriority priority);
  /// Waits up to two ticks for the SIB to be idle; false (logged) when it stays busy.
  bool BusyCheck();
  void ErrNackSignal(uint8_t id, bool highPriority);
  /// Under the queue lock.
  void RequestReturn(sHarroSMBRequest* request);
  void TriggerQueueReturnAll();
  void VectorsUnregister();
  uint32_t SpmiRead(uint16_t reg, uint8_t* data, uint64_t length);
  uint32_t SpmiWrite(uint16_t reg, const uint8_t* data, uint64_t length);
  uint32_t SpmiByteRead(uint16_t reg, uint8_t& value);
  uint32_t SpmiByteWrite(uint16_t reg, uint8_t value);
  /// Encodes a packet's headers: the revisions differ only here.
  virtual void HeaderWrite(const sHarroSMBRequest& request, bool sync, uint8_t* packet) const;
  virtual void ReadHeaderWrite(const sHarroSMBRequest& request, bool sync, uint8_t* packet) const;
  /// The queued requests up to which XenProcess completes without a matching id.
  virtual uint64_t QueueDepthLimit() const { return 16; }
  /// Whether a packet of more than 64 bytes is refused: B0's length fields have 6 bits.
  virtual bool LongPacketsRefused() const { return false; }
  void SpecialFnHelpPrint() const;
  void SmbTask();

  CSpmiController* spmi_;
  uint32_t spmiIndex_ = 0;
  vrm::Semaphore lpDone_ = 0;
  vrm::Semaphore hpDone_ = 0;
  vrm::Semaphore error_ = 0;
  vrm::Semaphore warning_ = 0;
  vrm::Semaphore nack_ = 0;
  vrm::Task task_ = 0;
  vrm::Resource controllerLock_ = 0;
  vrm::Resource queueLock_ = 0;
  volatile uint32_t transferState_ = kPending;
  vrm::Semaphore completion_ = 0;
  uint8_t issued_[2] = {};
  uint8_t processed_[2] = {};
  uint32_t busSpeed_ = kDefaultSpeed;
  uint16_t fifoOccupancy_[2] = {};
  uint8_t defaultPriority_ = kSibLowPriority;
  vrm::CPool* requestPool_ = nullptr;
  vrm::CFifo* priorityQueue_[2] = {};
  vrm::CFifo* triggerQueue_ = nullptr;
  uint64_t dumpAddrs_ = 0;
  VBlankMargin vblankMargin_ = nullptr;
  void* vblankContext_ = nullptr;
  uint8_t hardwareOk_ = 0;
  uint16_t errDetected_ = 0;
  uint8_t commandIdMask_ = 15;
  sSMBSetupRegs setup_ = {kDefaultSpeed, 0, 0, 0};
};

/// The B0 bridge: 6-bit command ids and its own packet encoding.
class CSMBusControllerHarroBridgeB0 : public CSMBusControllerHarroBridge {
 public:
  CSMBusControllerHarroBridgeB0(const char* name, vrm::CObject* parent, CSpmiController* spmi,
                                uint32_t spmiIndex, uint32_t sib, int priority);

  uint16_t CmdFifoOccupancyGet(eHarroSibPriority priority) override;
  bool LpCmdFifoReady() override { return true; }
  uint8_t SclDrvStrengthRegVal(float milliamperes) override;

 protected:
  void HeaderWrite(const sHarroSMBRequest& request, bool sync, uint8_t* packet) const override;
  void ReadHeaderWrite(const sHarroSMBRequest& request, bool sync, uint8_t* packet) const override;
  uint64_t QueueDepthLimit() const override { return kInFlight; }
  bool LongPacketsRefused() const override { return true; }
};

}  // namespace irisk
