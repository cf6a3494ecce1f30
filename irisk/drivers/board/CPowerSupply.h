// The camera power rails of the board: a device driver with its own task, which serialises the
// requests to switch a camera's rails or a whole camera on and off, runs short power scripts, and
// tells which GPIO rows feed a module's supplies. The board classes give it their rails and chips.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "vrm/port/kernel.h"

namespace irisk {}  // namespace irisk
namespace vrm {
struct vrmMsg;
}  // namespace vrm
namespace irisk {

/// The rail of a channel: 0 the sensor (1 the same supplies), 2 the actuator, 3 the strobe, 4 the
/// photometer, 5 the fuse; 6 every rail of the channel.
enum ePowerRail : uint32_t {
  kRailSensor = 0,
  kRailSensorAlso = 1,
  kRailActuator = 2,
  kRailStrobe = 3,
  kRailPhotometer = 4,
  kRailFuse = 5,
  kRailAll = 6,
};
enum ePowerOutputSrc : uint32_t {};
enum ePowerOutputParam : uint32_t {};

/// A module's supplies: {token, GPIO row} pairs, ended by kEndToken.
struct sPowerRailDescr {
  static constexpr uint32_t kFirstToken = 0xAA550001;
  static constexpr uint32_t kEndToken = 0xAA55FFFF;

  uint32_t token;
  uint32_t gpio;
};

/// One step of a power script.
struct sConfigScript {
  enum eOpcode : uint8_t {
    kNothing = 0,
    kNothingToo = 1,
    kDelay = 17,
    kSensorReset = 18,
    kSensorClock = 19,
    kGpio = 20,
    kEnd = 255,
  };

  uint16_t operand;  // a GPIO row or a device
  uint8_t value;
  uint8_t opcode;
};

struct sPowerSupplyMeasurements;

class CPowerSupply : public CDeviceDriver {
 public:
  static constexpr int kChannels = 6;
  static constexpr int kRails = 6;
  static constexpr int kCompletions = 8;
  static constexpr int kTimeCodes = 32;
  static constexpr uint64_t kRegisterBase = 0x2'2BAE'4000;
  static constexpr int kTaskPriority = 55;
  static constexpr int kTaskStack = 1024;
  static constexpr uint64_t kOff = ~uint64_t{0};

  static inline CPowerSupply* instance = nullptr;

  CPowerSupply(const char* name, vrm::CObject* parent, uint32_t deviceId);
  ~CPowerSupply() override;

  void Info() const override;
  int Reset() override;

  virtual void SpareOpA() {}
  virtual void SpareOpB() {}
  virtual int sendScript(uint32_t count, const sConfigScript* script);
  virtual void deinit() {}
  virtual bool RailStateNotify(uint32_t bitfield, bool on);
  virtual int CmdInit(bool reset);
  virtual int Cmd(vrm::vrmMsg* message, int wait);
  virtual int CmdTurnOnPower(uint32_t channel, ePowerRail rail);
  virtual int CmdTurnOffPower(uint32_t channel, ePowerRail rail);
  virtual int CmdTurnOnAllRail();
  virtual int CmdTurnOffAllRail();
  virtual int CmdTurnOffSelRail(uint32_t mask, uint64_t count);
  virtual bool CmdTurnOnDevicePower(uint32_t) { return false; }
  virtual bool CmdTurnOffDevicePower(uint32_t bitfield) = 0;
  virtual uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) = 0;
  virtual int Run();
  virtual int WaitHWReady();
  virtual int WaitTaskReady();
  virtual int RegisterDevice(CDeviceDriverPeripheral* device, uint32_t channel, ePowerRail rail);
  virtual int TurnOnAllRail();
  virtual int TurnOffAllRail();
  virtual int TurnOffSelRail(uint32_t mask, uint64_t count);
  virtual bool TurnOnPower(uint32_t channel, ePowerRail rail);
  virtual bool TurnOffPower(uint32_t channel, ePowerRail rail);
  virtual bool TurnOnDevicePower(uint32_t bitfield);
  virtual bool TurnOffDevicePower(uint32_t bitfield);
  virtual bool TurnOnRailTemporarily(bool* wasOn, uint32_t channel, ePowerRail rail);
  virtual bool RestoreTemporaryRailState(bool wasOn, uint32_t channel, ePowerRail rail);
  virtual bool IsPowerOn(uint32_t channel, ePowerRail rail);
  virtual bool MeasurementsReadGet(sPowerSupplyMeasurements*) { return false; }
  virtual uint64_t GetPowerOnTimeCode(uint32_t index);
  virtual int Init();
  virtual bool GetState();
  virtual bool GetBoardInfo();
  virtual bool MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t channel);
  virtual bool MiscOutputParamGet(ePowerOutputParam parameter, unsigned* out);
  virtual bool ManualConversionRead(uint16_t reg, uint16_t index);
  virtual bool GetPowerRail(uint32_t channel, uint32_t rail, void** descriptor);
  virtual void PowerRailMapping(const void* descriptor, sPowerRailInfo* out);
  virtual uint32_t ValidateConfig() { return 0; }
  virtual int ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descriptor);
  virtual CObject* LedDriver() { return nullptr; }
  virtual bool SkipDeviceDiscovery() { return false; }

 protected:
  vrm::Task task_ = 0;
  vrm::Semaphore completions_[kCompletions] = {};
  vrm::Semaphore taskReady_ = 0;
  uint64_t powerOnTimeCodes_[kTimeCodes];
  uint32_t cameraPowerBitEnable_ = 0;
  bool railOn_[kChannels][kRails] = {};
  CDeviceDriverPeripheral* devices_[kChannels][kRails] = {};
};

}  // namespace irisk
