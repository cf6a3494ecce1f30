// A camera module's calibration memory as the capture filter sees it, and a window on it.
#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

/// The module's calibration-memory chip. Read and Write return the bytes moved, 0 on failure.
/// Calls block on the bus; not for an interrupt handler.
class CNVStorage : public CDeviceDriverPeripheral {
 public:
  using CDeviceDriverPeripheral::CDeviceDriverPeripheral;

  virtual uint32_t SizeGet() const = 0;
  virtual uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) = 0;
  virtual uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length) = 0;
};

/// `size` bytes of the memory from `base` on. An access that does not lie wholly inside the
/// window fails and touches nothing.
class CNVStorageRegion : public CDeviceDriverPeripheral {
 public:
  CNVStorageRegion(const char* name, vrm::CObject* parent, CNVStorage* memory, uint32_t base,
                   uint32_t size);

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  uint32_t SizeGet() const { return size_; }
  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length);
  uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length);

 private:
  bool Inside(int32_t offset, uint32_t length) const;

  CNVStorage* memory_;
  uint32_t base_;
  uint32_t size_;
};

}  // namespace irisk
