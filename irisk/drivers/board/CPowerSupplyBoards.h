// Each board's power supply: which camera sits on which channel, which GPIO rows feed each
// module, how the board's power chips are programmed at start and after a loss of power, and in
// which order a camera's supplies, clocks and shutdown lines are switched.
//
// The Harro boards (Kq8x, Wq218, Yq759, Vq57x) program their camera PMUs on SPMI; Kq57 and Yq746
// switch ISP pins only. Kq8x and Yq759 also own a bias DAC on I2C for the depth camera.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/CPowerSupply.h"

namespace irisk {

class CCD3710;

class CPowerSupplyKq8x : public CPowerSupplyHarro {
 public:
  CPowerSupplyKq8x(const char* name, vrm::CObject* parent);
  ~CPowerSupplyKq8x() override;

  int CmdInit(bool reset) override;
  /// The chips' programming and the board's bring-up script, on the caller's task.
  int TurnOnAllRail() override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
  bool MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t channel) override;
  uint32_t ManualConversionRead(uint16_t reg, uint16_t index) override;

 private:
  CCD3710* dac_ = nullptr;  // made by the first CmdInit of the full configuration
};

class CPowerSupplyWq218 : public CPowerSupplyHarro {
 public:
  CPowerSupplyWq218(const char* name, vrm::CObject* parent);

  int CmdInit(bool reset) override;
  /// The board's bring-up script, on the caller's task.
  int TurnOnAllRail() override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
  bool MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t channel) override;
  uint32_t ManualConversionRead(uint16_t reg, uint16_t index) override;
};

class CPowerSupplyYq759 : public CPowerSupplyHarro {
 public:
  static constexpr float kDefaultNegativeLevel = -19750.0f;
  static constexpr float kDefaultPositiveLevel = 6800.0f;

  CPowerSupplyYq759(const char* name, vrm::CObject* parent);
  ~CPowerSupplyYq759() override;

  int CmdInit(bool reset) override;
  int TurnOnAllRail() override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
  /// Sources 4 and 5 set and remember the DAC's levels, which every CmdInit applies again.
  bool MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t channel) override;
  uint32_t ManualConversionRead(uint16_t reg, uint16_t index) override;
  /// Reads the projector supply chip's state, configuration and faults: 0 when all is well,
  /// kOxtraFault otherwise.
  uint32_t ValidateConfig() override;

  static constexpr uint32_t kOxtraFault = 0x80000;

 private:
  CCD3710* dac_ = nullptr;
  float negativeLevel_ = kDefaultNegativeLevel;  // DAC output 5, mV
  float positiveLevel_ = kDefaultPositiveLevel;  // DAC output 4, mV
};

class CPowerSupplyVq57x : public CPowerSupplyHarro {
 public:
  CPowerSupplyVq57x(const char* name, vrm::CObject* parent);

  uint64_t SpecialFn(uint64_t, uint64_t, uint64_t, uint64_t) override { return 0; }
  int CmdInit(bool reset) override;
  /// Every channel's rails on, on the caller's task.
  int TurnOnAllRail() override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
  bool IsPowerOn(uint32_t channel, ePowerRail rail) override;
  bool MiscOutputSet(ePowerOutputSrc, float, int, uint32_t) override { return true; }
  bool MiscOutputParamGet(ePowerOutputParam, unsigned*) override { return true; }
  uint32_t ManualConversionRead(uint16_t reg, uint16_t index) override;

  /// The rear camera's ramped supplies and its companion chip, up or down; nothing when they
  /// already are.
  virtual void EnablePowerRailSeqRCam(bool on);
};

class CPowerSupplyKq57 : public CPowerSupply {
 public:
  CPowerSupplyKq57(const char* name, vrm::CObject* parent);
  ~CPowerSupplyKq57() override;

  int Standby(bool) override { return 1; }
  int CmdInit(bool reset) override;
  int TurnOnAllRail() override;
  /// False for a channel outside the devices table.
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
  bool MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t channel) override;
  uint32_t ManualConversionRead(uint16_t reg, uint16_t index) override;
  bool MeasurementsReadGet(sPowerSupplyMeasurements* measurements) override;
};

class CPowerSupplyYq746 : public CPowerSupply {
 public:
  CPowerSupplyYq746(const char* name, vrm::CObject* parent);

  int Standby(bool) override { return 1; }
  int CmdInit(bool reset) override;
  int TurnOnAllRail() override;
  bool CmdTurnOnDevicePower(uint32_t bitfield) override;
  bool CmdTurnOffDevicePower(uint32_t bitfield) override;
  uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) override;
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override;
};

/// The rail bits of a channel: the channel's mask (bit 31 set, which is dropped) for rail 6, the
/// mask's bit for the rails that the board passes through it, bit 4 for the photometer where the
/// board has one; the channel above. A channel outside the table is a programming error, unless
/// the rail does not need the table.
struct sRailMasks {
  uint32_t mask[CPowerSupply::kChannels];
  uint32_t throughMask;  // the rails, as bits, that go through the mask
  bool photometer;       // rail 4 gives bit 4 whatever the mask

  uint32_t Convert(uint32_t channel, ePowerRail rail) const;
};

}  // namespace irisk
