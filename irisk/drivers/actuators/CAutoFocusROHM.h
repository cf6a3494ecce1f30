// Open-loop voice-coil drivers at 0x0C that take bare 16-bit command words, most significant byte
// first: 0xC000 | code moves (bits 11-10 the move's mode), 0x4000 powers down, and settings words
// wake the chip. The ROHM64241 may slew by its mode bit; the ROHM64742 sends a ringing-control
// command before a large move.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

/// The ROHM chips' power-down word.
inline constexpr uint16_t kRohmPowerDown = 0x4000;

class CAutoFocusROHM64241 : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint16_t kActuatorCode = 2;
  static constexpr uint32_t kLandingStepNs = 1000000;

  /// The driver when a device answers at 0x0C and the module names this chip or none.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  /// The coil is parked as the driver goes.
  ~CAutoFocusROHM64241() override;

  uint64_t IDGet() const override { return 0x64241; }
  int MoveToPosition(uint16_t position) override;
  int InfinityToStandby(uint32_t* delay) override { return LandingStep(delay, kLandingStepNs); }
  /// Entering parks the coil at once (power-down word, code 0); leaving sends the wake-up words.
  int Standby(bool enter) override;

 private:
  using CAutoFocusVoiceCoil::CAutoFocusVoiceCoil;
  void LandingWrite(uint16_t code) override;
  void Enter();
};

class CAutoFocusROHM64742 : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint16_t kActuatorCode = 6;
  static constexpr uint32_t kStepNs = 1000000;

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x64742; }
  int MoveToPosition(uint16_t position) override;
  int InfinityToStandby(uint32_t* delay) override { return LandingStep(delay, kStepNs); }
  uint32_t InfinityToStandbyDelayGet() override { return RampDelay(kStepNs); }
  /// Three codes a call toward the lowest code, from either side, landing on it.
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return RampDelay(kStepNs); }

 private:
  using CAutoFocusVoiceCoil::CAutoFocusVoiceCoil;
  void LandingWrite(uint16_t code) override;
  void Park() override { WordSend(kRohmPowerDown); }
  /// The chip's ringing control for a jump of more than 16 codes, sent before the move.
  void RingingControlSend(uint32_t jump);
};

}  // namespace irisk
