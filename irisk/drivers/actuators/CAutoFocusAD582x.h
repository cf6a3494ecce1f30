// Two older voice-coil focus drivers on bus address 0x0C: the AD5820 takes a bare two-byte word,
// most significant byte first (bit 15 powers down, bits 13-4 the code, bits 3-0 the step mode);
// the AD5823 has one-byte registers, its focus word at 0x04-0x05 (bits 9-0 the code, bit 10 the
// ringing control).

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

class CAutoFocusAD5820 : public CAutoFocusVoiceCoil {
 public:
  static constexpr uint16_t kActuatorCode = 3;
  static constexpr uint16_t kStandbyWord = 0x8001;  // power down, code 0, step mode 1

  /// The driver when a device answers at 0x0C and the module names this chip or none.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x5820; }
  /// Entering sends the power-down word once; leaving sends nothing, the next move wakes it. 0.
  int Standby(bool enter) override;
  int MoveToPosition(uint16_t position) override;

 private:
  using CAutoFocusVoiceCoil::CAutoFocusVoiceCoil;
};

class CAutoFocusAD5823 : public CAutoFocusRegisterCoil {
 public:
  static constexpr uint16_t kActuatorCode = 4;

  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);

  uint64_t IDGet() const override { return 0x5823; }
  /// The register set-up; the status of the last trigger.
  int Reset() override;
  /// Leaving standby brings the chip up again.
  int Standby(bool enter) override;
  int MoveToPosition(uint16_t position) override { return MoveTo(position, slewRateControl != 0); }

 private:
  using CAutoFocusRegisterCoil::CAutoFocusRegisterCoil;
  /// The focus word: the code with the ringing-control bit, which the wake sets.
  uint32_t CodeWrite(uint16_t code, bool ringing) override;
  /// Code 0, which the coil then holds: a wake must not take a parked lens for one at its lower
  /// end.
  void Park() override;

  static constexpr uint8_t kControl = 0x01;
  static constexpr uint8_t kMode = 0x02;   // two bytes
  static constexpr uint8_t kFocus = 0x04;  // two bytes
  static constexpr uint16_t kRinging = 1u << 10;
};

}  // namespace irisk
