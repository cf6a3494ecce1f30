// A window on a camera module's calibration memory, for a region that no section class reads.
#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "irisk/drivers/nvm/CNVStorage.h"

namespace irisk {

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
