#include "lumo/audio/platform/vomb_firmware_asset.h"

#include <cstring>

namespace lumo {

namespace F = FirmwareAssetProperties;

namespace {

uint32_t Checksum(const uint8_t* data, uint32_t size) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 4 <= size; i += 4) {
    uint32_t word;
    std::memcpy(&word, data + i, sizeof word);
    sum ^= word;
  }
  return sum;
}

}  // namespace

KalpStatus OrvakLumoAudioResource::relocate(uint8_t* buffer, uint32_t size) {
  AUDIO_ASSERT_TEXT(!(isWriteAccessLocked()), "!(isWriteAccessLocked())", KALP_ST_LOCKED);
  memory_ = buffer;
  allocated_ = size;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioResource::updateWithResource(uint32_t size, const void* record) {
  AUDIO_ASSERT_TEXT(!(isWriteAccessLocked()), "!(isWriteAccessLocked())", KALP_ST_LOCKED);
  AUDIO_ASSERT(record != nullptr, KALP_ST_BAD_ARGUMENT);
  AUDIO_ASSERT_TEXT(size >= 12, "inResourceDataSize >= sizeof(FWdtResource)", KALP_ST_BAD_ARGUMENT);
  const auto* bytes = static_cast<const uint8_t*>(record);
  uint32_t bufferSize = 0;
  std::memcpy(&descriptor_.tag, bytes, 4);
  std::memcpy(&descriptor_.word, bytes + 4, 4);
  std::memcpy(&bufferSize, bytes + 8, 4);
  AUDIO_CHECK(size - 12 >= bufferSize, KALP_ST_BAD_ARGUMENT);
  return copyResourceData(bufferSize, bytes + 12, true);
}

KalpStatus OrvakLumoAudioResource::copyResourceData(uint32_t size, const void* data,
                                                    bool allowReference) {
  AUDIO_CHECK(data != nullptr && size != 0, KALP_ST_BAD_ARGUMENT);
  if (memory_ != nullptr) {
    if (size > allocated_) {
      AUDIO_LOG(
          "OrvakLumoAudioResource::%s(..) inResourceDataSize(%lu) > "
          "mAllocatedMemoryDataSize(%lu)",
          __func__, static_cast<unsigned long>(size), static_cast<unsigned long>(allocated_));
      return KALP_ST_NO_MEMORY;
    }
    if (data != memory_) {
      std::memcpy(memory_, data, size);
    }
  } else if (allowReference) {
    external_ = static_cast<const uint8_t*>(data);
  } else {
    AUDIO_LOG(
        "OrvakLumoAudioResource::%s(..) unable to copy resource. No memory resource "
        "available",
        __func__);
    return KALP_ST_NO_MEMORY;
  }
  dataSize_ = size;
  checksum_ = Checksum(buffer(), size);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioResource::updateWithResourceNoDescriptor(uint32_t word, uint16_t shortWord,
                                                                  uint32_t size, const void* data) {
  descriptor_ = {base::FourCc("FWdt"), word, shortWord};
  return copyResourceData(size, data, true);
}

OrvakLumoAudioFirmwareAsset::OrvakLumoAudioFirmwareAsset(uint32_t identifier,
                                                         OrvakLumoAudioPropertyTable& table)
    : OrvakLumoAudioNodeBase(identifier, base::FourCc("FWAt"), table) {
  table.defineValue(F::kAllocation, kArea, PropertyDescriptor::kReadOnly);
  table.defineValue(F::kImageSize, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(F::kChecksum, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(204, 0, PropertyDescriptor::kReadOnly);
}

KalpStatus OrvakLumoAudioFirmwareAsset::_setProperty(uint32_t id, const void* data, size_t size) {
  AUDIO_CHECK(data != nullptr, KALP_ST_BAD_ARGUMENT);
  if (id >= F::kAllocation && id <= 204) {
    return KALP_ST_READ_ONLY;
  }
  if (id != F::kFirmware) {
    return KALP_ST_OK;
  }
  AUDIO_CHECK_TEXT(!(size > resource_.getMemoryAllocationSize()),
                   "!(inPropertyDataSize > mFirmwareResource.getMemoryAllocationSize())",
                   KALP_ST_LENGTH_MISMATCH);
  AUDIO_TRY(resource_.updateWithResourceNoDescriptor(0, 0, static_cast<uint32_t>(size), data));
  setValue(F::kImageSize, resource_.getBufferSize());
  setValue(F::kChecksum, resource_.checksum());
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioFirmwareAsset::checkAccess(size_t addressSize, const void* address,
                                                    size_t size, const void* data,
                                                    uint32_t& start) const {
  AUDIO_CHECK_TEXT(addressSize == sizeof(uint32_t), "inAddressSize == sizeof(uint32_t)",
                   KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT((size % sizeof(uint32_t)) == 0, "(inDataSize % sizeof(uint32_t)) == 0",
                   KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK(address != nullptr && data != nullptr, KALP_ST_BAD_ARGUMENT);
  std::memcpy(&start, address, sizeof start);
  AUDIO_CHECK_TEXT(!((uint64_t{start} + size) > resource_.getBufferSize()),
                   "!((startAddress + inDataSize) > mFirmwareResource.getBufferSize())",
                   KALP_ST_BAD_ARGUMENT);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioFirmwareAsset::_readRegister(size_t addressSize, const void* address,
                                                      size_t size, void* out) {
  uint32_t start = 0;
  AUDIO_TRY(checkAccess(addressSize, address, size, out, start));
  std::memcpy(out, resource_.buffer() + start, size);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioFirmwareAsset::_writeRegister(size_t addressSize, const void* address,
                                                       size_t size, const void* data) {
  uint32_t start = 0;
  AUDIO_TRY(checkAccess(addressSize, address, size, data, start));
  std::memcpy(image_ + start, data, size);
  return KALP_ST_OK;
}

}  // namespace lumo
