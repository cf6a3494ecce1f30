// The generation-12 system configurator, the only one made: on top of the base it creates the
// LPDP receiver, the ISP timers, the debug utility, the SPMI controllers with the Harro PMUs'
// GPIO drivers and I2C bridge channels, writes the power-manager requests, creates the ISP
// engine, and keeps the register banks across a loss of power.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {

class CGPIODriverHarro;

class CSystemConfiguratorWexa : public CSystemConfigurator {
 public:
  static constexpr int kSpmiBuses = 3;
  static constexpr int kBuses = 16;  // 0-3 the ISP's, 4-15 the PMUs' bridge channels
  static constexpr uint64_t kLpdpBase = 0x2'2BC1'0000;

  CSystemConfiguratorWexa(const char* name, vrm::CObject* parent, bool restoreTunables);
  ~CSystemConfiguratorWexa() override;

  int SpmiControllerInit() override;
  CSMBusController* SMBInstanceGet(uint32_t index) override;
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
  void DsIdClrRegClear() override;
  int DsIdClrRegCheck() override;
  int IsHWBlockSupported(uint32_t block) override;
  CDebugUtility* GetDebugUtility() override { return debugUtility_; }
  int DrusaInterruptCtrl(bool enable) override;
  int DrusaIntEventClear() override;
  uint64_t DrusaIntTimeStamp() override;
  int IvekInterruptCtrl(bool enable) override;
  int IvekIntEventClear() override;
  uint32_t HwLimitDGet() const override { return 3176; }
  uint32_t HwLimitEGet() const override { return 2560; }
  void GpioReset() override;
  int IsMsBEInitRequried() override;
  int MsBEInit() override;

  virtual int GpioMapAppendSpmiDev(uint32_t bus, CSpmiController* spmi);
  virtual int SmbBridgeControllerInit(uint32_t bus, CGPIODriverHarro* gpio);

 protected:
  CDebugUtility* debugUtility_ = nullptr;
  bool block0Supported_ = false;
  void* savedRegConfig_ = nullptr;
  CSpmiController* spmi_[kSpmiBuses] = {};
  CSMBusController* smbAll_[kBuses] = {};
};

}  // namespace irisk
