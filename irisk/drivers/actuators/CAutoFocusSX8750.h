// The SX8750 focus driver at 0x0C: one-byte registers of 16-bit values, most significant byte
// first, the lens held by a position code in register 0x00 that never leaves 320 to 620.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

class CAutoFocusSX8750 final : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint16_t kLowestCode = 320;
  static constexpr uint16_t kHighestCode = 620;
  static constexpr uint32_t kDelayNs = 33333000;

  CAutoFocusSX8750(const char* name, vrm::CObject* parent, CSMBusController* bus, uint64_t address);
  /// The lens is brought to rest as the driver goes.
  ~CAutoFocusSX8750() override;

  /// The driver when the chip answers its identity 01 40 at register 0x00.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x8750; }
  /// The register set-up again; 0.
  int Reset() override;
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool enable) override;
  int MoveToPosition(uint16_t position) override;
  int Standby(bool enter) override;
  uint32_t SettlingTimeGet() override { return 30000; }  // us
  uint32_t InfinityToStandbyDelayGet() override { return kDelayNs; }
  uint32_t StandbyToInfinityDelayGet() override { return kDelayNs; }
  int InfinityToStandby(uint32_t* delay) override;
  int StandbyToInfinity(uint32_t* delay) override;
  /// With focus disabled the lens holds where it is, and the ramps take it to `dac`.
  int FocusEnable(bool enable, uint16_t dac) override;

 private:
  void SetUp();
  /// The position code, held to 320 to 620.
  void PositionWrite(uint16_t code);
  void Enter();

  uint16_t targetDac = kLowestCode;
  uint8_t focusEnabled = 1;
  uint16_t holdDac = kLowestCode;
  uint8_t isrc = 0;  // the slew configuration's choice; nothing sets it
};

}  // namespace irisk
