// A camera module's calibration-memory chip as its users see it: bytes at offsets, in one or more
// banks. Every operation blocks on the module's I2C bus; none is for an interrupt handler.
#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

/// Read, Write and SetBank answer 1 for success and 0 for failure, and log nothing.
class CNVStorage : public CDeviceDriverPeripheral {
 public:
  using CDeviceDriverPeripheral::CDeviceDriverPeripheral;

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) = 0;
  virtual uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length) = 0;
  /// A memory of one bank has only bank 0.
  virtual uint32_t SetBank(uint32_t bank) { return bank == 0 ? 1 : 0; }
  virtual uint32_t GetBank() const { return 0; }
  virtual uint32_t GetBankCount() const { return 1; }
  /// The bytes that offsets reach, 0 when the memory does not know.
  virtual uint32_t SizeGet() const = 0;
};

}  // namespace irisk
