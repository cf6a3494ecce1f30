// The Vomb's firmware image as a graph object: 'lpfw' holds it in a static area, keeps its size and
// checksum, and lets the host read and write it word by word.
#pragma once

#include "lumo/audio/node_base.h"

namespace lumo {

/// Data held for another block, with a checksum of its 32-bit words.
class OrvakLumoAudioResource {
 public:
  struct Descriptor {
    uint32_t tag;  // 'FWdt'
    uint32_t word;
    uint16_t shortWord;
  };

  constexpr OrvakLumoAudioResource(uint8_t* memory, uint32_t size)
      : memory_(memory), allocated_(size) {}

  KalpStatus relocate(uint8_t* buffer, uint32_t size);
  KalpStatus updateWithResource(uint32_t size, const void* record);
  KalpStatus copyResourceData(uint32_t size, const void* data, bool allowReference);
  KalpStatus updateWithResourceNoDescriptor(uint32_t word, uint16_t shortWord, uint32_t size,
                                            const void* data);
  const uint8_t* buffer() const { return memory_ != nullptr ? memory_ : external_; }
  uint32_t getBufferSize() const { return dataSize_; }
  uint32_t getMemoryAllocationSize() const { return allocated_; }
  uint32_t checksum() const { return checksum_; }
  bool isWriteAccessLocked() const { return writeLocks_ != 0; }

 private:
  uint8_t* memory_;
  uint32_t allocated_;
  uint32_t dataSize_ = 0;
  const uint8_t* external_ = nullptr;
  Descriptor descriptor_{};
  uint32_t writeLocks_ = 0;
  uint32_t checksum_ = 0;
};

namespace FirmwareAssetProperties {
inline constexpr uint32_t kFirmware = 200;
inline constexpr uint32_t kAllocation = 201;
inline constexpr uint32_t kImageSize = 202;
inline constexpr uint32_t kChecksum = 203;
}  // namespace FirmwareAssetProperties

/// 'lpfw': the Vomb's firmware image, written by property 200.
class OrvakLumoAudioFirmwareAsset : public OrvakLumoAudioNodeBase {
 public:
  static constexpr uint32_t kArea = 65536;

  OrvakLumoAudioFirmwareAsset(uint32_t identifier, OrvakLumoAudioPropertyTable& table);

  const uint8_t* buffer() const { return resource_.buffer(); }
  uint32_t bufferSize() const { return resource_.getBufferSize(); }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _readRegister(size_t addressSize, const void* address, size_t size,
                           void* out) override;
  KalpStatus _writeRegister(size_t addressSize, const void* address, size_t size,
                            const void* data) override;

 private:
  KalpStatus checkAccess(size_t addressSize, const void* address, size_t size, const void* data,
                         uint32_t& start) const;

  alignas(8) uint8_t image_[kArea] = {};
  OrvakLumoAudioResource resource_{image_, kArea};
};

}  // namespace lumo
