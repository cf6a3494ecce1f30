#include "irisk/drivers/nvm/CNVStorageRegion.h"

namespace irisk {

CNVStorageRegion::CNVStorageRegion(const char* name, vrm::CObject* parent, CNVStorage* memory,
                                   uint32_t base, uint32_t size)
    : CDeviceDriverPeripheral(name, parent, uint64_t{0}),
      memory_(memory),
      base_(base),
      size_(size) {}

bool CNVStorageRegion::Inside(int32_t offset, uint32_t length) const {
  return memory_ != nullptr && offset >= 0 &&
         uint64_t{static_cast<uint32_t>(offset)} + length <= size_;
}

uint32_t CNVStorageRegion::Read(int32_t offset, uint8_t* data, uint32_t length) {
  if (!Inside(offset, length)) {
    return 0;
  }
  return memory_->Read(static_cast<int32_t>(base_ + static_cast<uint32_t>(offset)), data, length);
}

uint32_t CNVStorageRegion::Write(int32_t offset, const uint8_t* data, uint32_t length) {
  if (!Inside(offset, length)) {
    return 0;
  }
  return memory_->Write(static_cast<int32_t>(base_ + static_cast<uint32_t>(offset)), data, length);
}

}  // namespace irisk
