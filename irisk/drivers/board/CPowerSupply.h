// The camera power rails of the board: a device driver with its own task, which serialises the
// requests to switch a camera's rails or a whole camera on and off, runs short power scripts, and
// tells which GPIO rows feed a module's supplies. The board classes give it their rails and chips.
//
// Requests that change rails go through "PMUCmdPipe" to "PowerSupplyDrvTask", one at a time in
// posting order. The queries, the scripts and the descriptor walks run on the caller's task.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CPipe;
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

/// The programmable outputs that MiscOutputSet sets.
enum ePowerOutputSrc : uint32_t {
  kOutputActuatorSupply = 1,  // the actuator's supply, in mV
  kOutputActuatorPreset = 2,  // the same, 2900 mV with the flag and 2400 mV without
  kOutputSecondAnalog = 3,    // a camera's second analog supply, by channel and flag
  kOutputDacPositive = 4,     // the bias DAC's positive output, in mV
  kOutputDacNegative = 5,     // its negative output, in mV
};
enum ePowerOutputParam : uint32_t {};

/// A module's supplies: {token, GPIO row} pairs, ended by {kEndToken, kEndRow}.
struct sPowerRailDescr {
  static constexpr uint32_t kFirstToken = 0xAA550001;
  static constexpr uint32_t kLastToken = 0xAA55000A;
  static constexpr uint32_t kEndToken = 0xAA55FFFF;
  static constexpr uint32_t kEndRow = 0xFFFFFFFF;

  uint32_t token;
  uint32_t gpio;
};

/// One step of a power script.
struct sConfigScript {
  enum eOpcode : uint8_t {
    kNothing = 0,
    kNothingToo = 1,
    kDelay = 17,        // value ticks
    kSensorReset = 18,  // the value into the device's sensor-reset register
    kSensorClock = 19,  // the value into the device's sensor-clock register
    kGpio = 20,         // the row high when the value is non-zero, else low
    kEnd = 255,
  };

  uint16_t operand;  // a GPIO row or a device
  uint8_t value;
  uint8_t opcode;
};

/// A request for the chips' measurements and what they measured: four temperatures (degrees
/// Celsius) and four voltages (volts), 0 where the board measures none. A request word of -1 asks
/// for every measurement and the GPIO map's dump.
struct sPowerSupplyMeasurements {
  static constexpr int32_t kDumpGpio = -1;

  int32_t request;
  float values[8];
};

struct sDeviceSequence;

class CPowerSupply : public CDeviceDriver {
 public:
  static constexpr int kChannels = 6;
  static constexpr int kRails = 6;
  static constexpr int kCompletions = 8;
  static constexpr int kTimeCodes = 32;
  static constexpr int kPipeDepth = 8;
  /// The block that holds the sensor-reset and sensor-clock registers.
  static constexpr uint64_t kRegisterBase = 0x2'2BAE'4000;
  static constexpr int kTaskPriority = 55;
  static constexpr int kTaskStack = 1024;
  static constexpr uint64_t kOff = ~uint64_t{0};
  /// The device-power bitfield: the channel above, one bit per rail below.
  static constexpr uint32_t kChannelShift = 24;
  static constexpr uint32_t kRailBits = 0xFFFFFF;
  static constexpr uint32_t kEveryRail = 0xFFFFFFFF;

  /// The request codes of the command pipe.
  enum eCommand : uint32_t {
    kCmdSync = 0,
    kCmdInit = 1,
    kCmdReset = 2,
    kCmdTurnOnPower = 3,
    kCmdTurnOnDevicePower = 4,
    kCmdTurnOffPower = 5,
    kCmdTurnOffDevicePower = 6,
    kCmdTurnOnAllRail = 7,
    kCmdTurnOffSelRail = 8,
    kCmdTurnOffAllRail = 9,
  };

  static inline CPowerSupply* instance = nullptr;

  static uint32_t ChannelOf(uint32_t bitfield) { return bitfield >> kChannelShift; }

  /// `deviceId` is kept and has no further use.
  CPowerSupply(const char* name, vrm::CObject* parent, uint32_t deviceId);
  ~CPowerSupply() override;

  void Info() const override;
  /// Waits until the task has set the bookkeeping back to off and programmed the chips again.
  int Reset() override;

  virtual void ReservedA() {}
  virtual void ReservedB() {}
  /// Runs `count` steps, or up to the end step. On the caller's task.
  virtual int sendScript(uint32_t count, const sConfigScript* script);
  virtual void deinit() {}
  virtual bool RailStateNotify(uint32_t, bool) { return true; }
  /// The chips' programming; `reset` after a loss of power.
  virtual int CmdInit(bool) { return 0; }
  /// Posts; with `wait` -1, returns once the task has run the command.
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
  /// Drops every registration of `device`, which is about to go; the rails keep their state.
  void DeviceForget(const CDeviceDriver* device);
  virtual int TurnOnAllRail();
  virtual int TurnOffAllRail();
  virtual int TurnOffSelRail(uint32_t mask, uint64_t count);
  virtual bool TurnOnPower(uint32_t channel, ePowerRail rail);
  virtual bool TurnOffPower(uint32_t channel, ePowerRail rail);
  /// Do not wait: follow with WaitHWReady to know the rails are switched.
  virtual bool TurnOnDevicePower(uint32_t bitfield);
  virtual bool TurnOffDevicePower(uint32_t bitfield);
  virtual bool TurnOnRailTemporarily(bool* wasOn, uint32_t channel, ePowerRail rail);
  virtual bool RestoreTemporaryRailState(bool wasOn, uint32_t channel, ePowerRail rail);
  virtual bool IsPowerOn(uint32_t channel, ePowerRail rail);
  virtual bool MeasurementsReadGet(sPowerSupplyMeasurements*) { return false; }
  /// All ones while that rail bit is off.
  virtual uint64_t GetPowerOnTimeCode(uint32_t index);
  virtual int Init();
  virtual bool GetState();
  virtual bool GetBoardInfo();
  virtual bool MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t channel);
  virtual bool MiscOutputParamGet(ePowerOutputParam parameter, unsigned* out);
  /// The converted value, fraction dropped; 0xFFFF where the board cannot convert.
  virtual uint32_t ManualConversionRead(uint16_t reg, uint16_t index);
  virtual bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor);
  virtual void PowerRailMapping(const sPowerRailDescr* descriptor, sPowerRailInfo* out);
  /// 0 when the board's chips are as they should be.
  virtual uint32_t ValidateConfig() { return 0; }
  /// Drives every row of the descriptor at once, in list order.
  virtual int ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descriptor);
  virtual CObject* LedDriver() { return nullptr; }
  virtual bool SkipDeviceDiscovery() { return false; }

  /// Switches the rows of the channel's rails 0, 2 and 3 as their descriptors list them, and the
  /// photometer's row for bit 4 where the board has one: the diagnostics image's way to power a
  /// module that no driver has registered.
  virtual void EnablePowerRail(bool on, uint32_t channel, uint32_t railBits);

  uint32_t CameraPowerBitEnableGet() const { return cameraPowerBitEnable_; }

 protected:
  static constexpr int32_t kNoRow = -1;

  /// A board's device-power command over its table of steps; true, or false for a channel that
  /// the board's devices table does not have (where the board indexes it by that channel).
  bool DeviceSequenceRun(const sDeviceSequence& sequence, uint32_t bitfield, bool on);
  /// The line that opens a board's command or script: the operation and the ISP time.
  void TimeLine(const char* operation) const;

  /// The registered device at [channel][rail]; null for none and for a channel the tables do not
  /// have (the host's device-power word can name any).
  CDeviceDriverPeripheral* DeviceAt(uint32_t channel, uint32_t rail) const;
  /// The message every operation that the board does not have prints; false.
  bool NotSupported(const char* operation) const;
  /// Runs on "PowerSupplyDrvTask".
  void Task();
  void ResetBookkeeping();
  /// Rails 0 to 5 of `rails` get the ISP time when they go on, all ones when they go off.
  void TimeCodesStamp(uint32_t rails, bool on);
  void ChannelRailsSet(uint32_t channel, ePowerRail rail, bool on);

  uint64_t powerOnTimeCodes_[kTimeCodes];
  uint32_t cameraPowerBitEnable_ = 0;
  bool railOn_[kChannels][kRails] = {};
  CDeviceDriverPeripheral* devices_[kChannels][kRails] = {};
  int32_t photometerRow_ = kNoRow;

 private:
  /// A free completion semaphore's index, waiting while all eight are taken.
  uint32_t CompletionClaim();
  void CompletionRelease(uint32_t index);
  int Request(eCommand command, uint64_t first, uint64_t second, uint8_t sizeCode, bool wait);
  void Dispatch(const vrm::vrmMsg& message);

  vrm::CPipe* pipe_ = nullptr;
  vrm::Task task_ = 0;
  vrm::Semaphore completions_[kCompletions] = {};
  vrm::Semaphore taskReady_ = 0;
  // Which completion semaphores a waiting sender holds, under completionLock_; completionFreed_
  // wakes a sender that found all eight taken.
  vrm::Resource completionLock_ = 0;
  vrm::Semaphore completionFreed_ = 0;
  uint32_t completionsTaken_ = 0;
};

/// What the Harro camera-PMU boards share: the power-on time codes per rail bit, and the GPIO
/// map's dump as their measurement report.
class CPowerSupplyHarro : public CPowerSupply {
 public:
  /// Starts the task and names the instance.
  CPowerSupplyHarro(const char* name, vrm::CObject* parent, uint32_t deviceId);

  void Info() const override;
  int Standby(bool) override { return 1; }
  /// Stamps rails 0 to 5 of the bitfield with the ISP time; true.
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  bool MeasurementsReadGet(sPowerSupplyMeasurements* measurements) override;

  /// The GPIO map's dump for a request word of -1, as both the Harro boards and Kq57 answer.
  static bool GpioDumpRequest(const sPowerSupplyMeasurements* measurements);
};

class CIOController;

/// A power chip that a calibration-memory driver looks for at I2C address 0x48.
class CPowerSupplySN657095 {
 public:
  static constexpr uint16_t kAddress = 0x48;
  static constexpr uint8_t kIdentity = 0x54;  // 'T'

  /// True, and the address stored, when register 0 reads 'T'. A failed read counts against the
  /// controller and reads as absent.
  static bool IsPresent(CIOController* controller, uint16_t* address);
};

}  // namespace irisk
