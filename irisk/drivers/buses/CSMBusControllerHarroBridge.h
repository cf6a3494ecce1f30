// The ordinary SMBus interface on a camera module's I2C bus that is wired to one of the Harro
// camera bridge's serial interface bridges (SIB 0-3). Each transaction becomes a command packet in
// the SIB's low- or high-priority command FIFO, written over SPMI to slave 9; completions, NACKs,
// errors and FIFO watermarks arrive as the bridge's SPMI interrupt vectors.

#pragma once

#include <cstdint>

#include "irisk/drivers/buses/CSMBusController.h"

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

  CSMBusControllerHarroBridge(const char* name, vrm::CObject* parent, CSpmiController* spmi,
                              uint32_t sib, int priority);
  ~CSMBusControllerHarroBridge() override;

  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  int Reset() override;
  int Standby(bool enter) override;
  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t timeout) override;
  uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t timeout) override;
  /// The last argument is the priority.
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
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType updateType,
                   vrm::Semaphore semaphore) override;
  uint32_t Wait(uint32_t polls, uint32_t ignored) override;
  void RegisterVBlankMargin(VBlankMargin callback, void* context) override;
  bool SmbHwOK() const override;
  void SetSMBRegisters(uint32_t bus, uint32_t ignored) override;
  uint32_t SetOutputClockFrequency(uint32_t hz) override;
  uint32_t SetOutputDriveStrength(float milliamperes) override;

  virtual uint32_t SendWriteOps(sHarroSMBRequest* request);
  virtual uint32_t SendReadOps(sHarroSMBRequest* request);
  virtual void XenProcess(eHarroSibPriority priority);
  virtual void WarnProcess();
  virtual void ErrProcess();
  virtual void NackProcess();
  virtual uint16_t CmdFifoOccupancyGet(eHarroSibPriority priority);
  virtual bool LpCmdFifoReady();
  virtual uint32_t TestModeEnable(bool enable);
  virtual uint8_t SclDrvStrengthRegVal(float milliamperes);
  virtual uint8_t SdaDrvStrengthRegVal(float milliamperes);

  uint32_t SibIndex() const { return static_cast<uint32_t>(deviceId_); }

 protected:
  uint32_t ReadInternal(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                        uint8_t* data, uint64_t dataLen, uint32_t timeout,
                        eHarroSibPriority priority);
  uint32_t WriteInternal(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                         const uint8_t* data, uint64_t dataLen, uint32_t timeout,
                         eHarroSibPriority priority);

  CSpmiController* spmi_;
  vrm::Semaphore lpDone_ = 0;
  vrm::Semaphore hpDone_ = 0;
  vrm::Semaphore error_ = 0;
  vrm::Semaphore warning_ = 0;
  vrm::Semaphore nack_ = 0;
  vrm::Task task_ = 0;
  vrm::Resource controllerLock_ = 0;
  vrm::Resource queueLock_ = 0;
  uint32_t transferState_ = 0;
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
  uint8_t hardwareOk_ = 1;
  uint16_t errDetected_ = 0;
  uint8_t commandIdMask_ = 15;
};

/// The B0 bridge: 6-bit command ids and its own packet encoding.
class CSMBusControllerHarroBridgeB0 : public CSMBusControllerHarroBridge {
 public:
  CSMBusControllerHarroBridgeB0(const char* name, vrm::CObject* parent, CSpmiController* spmi,
                                uint32_t sib, int priority);

  uint32_t SendWriteOps(sHarroSMBRequest* request) override;
  uint32_t SendReadOps(sHarroSMBRequest* request) override;
  void XenProcess(eHarroSibPriority priority) override;
  void ErrProcess() override;
  void NackProcess() override;
  uint16_t CmdFifoOccupancyGet(eHarroSibPriority priority) override;
  bool LpCmdFifoReady() override { return true; }
  uint8_t SclDrvStrengthRegVal(float milliamperes) override;
};

}  // namespace irisk
