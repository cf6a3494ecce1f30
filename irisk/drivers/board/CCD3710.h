// The camera modules' bias DAC on I2C: a positive and a negative output, each set in millivolts.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

class CCD3710 : public CDeviceDriverPeripheral {
 public:
  static constexpr uint16_t kAddress = 0x40;
  static constexpr uint32_t kPositiveOutput = 4;
  static constexpr uint32_t kNegativeOutput = 5;

  /// Resets the chip.
  CCD3710(const char* name, vrm::CObject* parent, CIOController* controller);

  uint64_t SpecialFn(uint64_t opcode, uint64_t a, uint64_t b, uint64_t c) override;
  int Reset() override;
  int Standby(bool) override { return 0; }

  /// 1 when set (or already so); 0 for a failed write or another output.
  int SetVoutLevel(uint32_t output, float millivolts);

 protected:
  CIOController* bus_;
  uint8_t maxPositiveCode_ = 0;
  uint8_t positiveCode_ = 0;
  uint8_t outputControl_ = 0;
  uint8_t maxNegativeCode_[2] = {};
  uint8_t negativeCode_[2] = {};
  float positiveLevel_ = 0;
  float negativeLevel_ = 0;
};

}  // namespace irisk
