// The depth projector's bias DAC on I2C (address 0x40): a positive and a negative output, each set
// in millivolts, and a bring-up test that ramps the negative output while watching the chip's
// state bytes.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

class CSMBusController;

class CCD3710 : public CDeviceDriverPeripheral {
 public:
  static constexpr uint16_t kAddress = 0x40;
  static constexpr uint32_t kPositiveOutput = 4;
  static constexpr uint32_t kNegativeOutput = 5;
  // SpecialFn's opcodes.
  static constexpr uint64_t kOpcodeState = 0;
  static constexpr uint64_t kOpcodeReset = 0xDAC;
  static constexpr uint64_t kOpcodeRamp = 0xCA1B;
  static constexpr uint64_t kOpcodeRampFrom = 0xEB8EDACD;

  /// Resets the chip.
  CCD3710(const char* name, vrm::CObject* parent, CSMBusController* controller);

  /// 0 prints the state and outputs, 0xDAC resets, the ramp opcodes ramp the negative output from
  /// its code (or from c) to a in steps of b. Returns 0.
  uint64_t SpecialFn(uint64_t opcode, uint64_t a, uint64_t b, uint64_t c) override;
  /// Probes, unlocks and reads the chip's limits; 0. A missing chip is reported once and the
  /// driver stays usable.
  int Reset() override;
  int Standby(bool) override { return 0; }

  /// 1 when set (or already so); 0 for a failed write or another output.
  int SetVoutLevel(uint32_t output, float millivolts);

 protected:
  uint32_t RegisterRead(uint8_t reg, uint8_t* data, uint64_t length);
  uint32_t RegisterWrite(uint8_t reg, const uint8_t* data, uint64_t length);
  int SetPositiveLevel(float millivolts);
  int SetNegativeLevel(float millivolts);
  uint16_t NegativeCodeGet() const;
  uint32_t NegativeCodeWrite(uint16_t code);
  void RampNegative(uint64_t opcode, uint64_t target, uint64_t step, uint64_t start);
  void RegisterDump();

  CSMBusController* bus_;
  uint8_t maxPositiveCode_ = 0;
  uint8_t positiveCode_ = 0;
  uint8_t outputControl_ = 0;
  uint8_t maxNegativeCode_[2] = {};
  uint8_t negativeCode_[2] = {};
  float positiveLevel_ = 0;
  float negativeLevel_ = 0;
};

}  // namespace irisk
