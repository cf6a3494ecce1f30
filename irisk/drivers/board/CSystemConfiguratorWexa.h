// The generation-12 system configurator, the only one made: on top of the base it creates the
// LPDP receiver, the ISP timers, the debug utility, the SPMI controllers with the Harro PMUs'
// GPIO drivers and I2C bridge channels, writes the power-manager requests, creates the ISP
// engine, keeps the register banks across a loss of power and brings up the MsBE block.

#pragma once

#include <cstdint>

#include "irisk/abi/soc_spmi.h"
#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {

class CGPIODriver;
class CIspHWRegConfigWexa;

class CSystemConfiguratorWexa : public CSystemConfigurator {
 public:
  static constexpr int kSpmiBuses = 3;
  static constexpr int kBuses = 16;  // 0-3 the ISP's, 4-15 the PMUs' bridge channels
  static constexpr int kBridgeChannelsPerPmu = 4;
  static constexpr int kSections = 58;
  static constexpr uint64_t kLpdpBase = 0x2'2BC1'0000;
  static constexpr uint32_t kSpmiFirstInterrupt = 29;
  static constexpr int kSpmiTaskPriority = 20;
  static constexpr uint16_t kPmuSlave = 9;

  CSystemConfiguratorWexa(const char* name, vrm::CObject* parent, bool restoreTunables);
  ~CSystemConfiguratorWexa() override;

  int SpmiControllerInit() override;
  /// Buses 0 to 15; 0 to 3 fall back to the base's controllers. Null for any other index.
  CSMBusController* SMBInstanceGet(uint32_t index) override;
  /// Buses 0 to 2; null for any other index.
  CSpmiController* SpmiInstanceGet(uint32_t index) override;
  void SaveHWRegConfigs() override;
  void LoadHWRegConfigs() override;
  int ENRIKBandWidthRequest(uint32_t readMBs, uint32_t writeMBs) override;
  int ENRIKFrequencyRequest(eISPClock clock) override;
  int ENRIKFrequencyRequest(uint32_t mhz) override;
  uint32_t ISPClockToMHzConvert(eISPClock clock) override;
  int CreateISPEngine(uint32_t count) override;
  int DeleteISPEngine() override;
  uint32_t HwLimitFGet() const override { return 1020; }
  void DsIdClrRegClear(uint32_t id, uint32_t value) override;
  uint32_t DsIdClrRegCheck(uint32_t id) override;
  bool IsHWBlockSupported(uint32_t block) override;
  CDebugUtility* GetDebugUtility() override { return debugUtility_; }
  /// Makes the debug utility "DebugUtil" as the configurator's child, which goes with it. Set by
  /// the module that holds the utility; while it is null the configurator has none.
  static inline CDebugUtility* (*debugUtilityMake)(vrm::CObject* parent) = nullptr;
  int DrusaInterruptCtrl(bool enable, vrm::Semaphore handler) override;
  int DrusaIntEventClear() override;
  uint64_t DrusaIntTimeStamp() override;
  int IvekInterruptCtrl(bool enable, vrm::Semaphore handler) override;
  int IvekIntEventClear() override;
  uint32_t HwLimitDGet() const override { return 3176; }
  uint32_t HwLimitEGet() const override { return 2560; }
  void GpioReset() override;
  bool IsMsBEInitRequried() override { return msbeInitialised_ == 0; }
  int MsBEInit(const sMsBEInitParam* param) override;

  /// Adds the camera PMU on SPMI bus `bus` to the GPIO map, with its bridge channels.
  virtual int GpioMapAppendSpmiDev(uint32_t bus, CSpmiController* spmi);
  /// Makes the I2C controller of bridge channel `bus` (4 to 15) on its PMU.
  virtual int SmbBridgeControllerInit(uint32_t bus, CGPIODriver* gpio);

 protected:
  CIspHWRegConfigWexa* savedRegConfig_[2] = {};
  CSpmiController* spmi_[kSpmiBuses] = {};
  CSMBusController* smbAll_[kBuses] = {};
  CDebugUtility* debugUtility_ = nullptr;
  bool block0Supported_ = false;
};

}  // namespace irisk
