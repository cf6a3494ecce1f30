// The DMA-configuration section of the host metadata: each DMA driver that wrote a buffer for the
// frame takes one entry and describes that buffer in it.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"

namespace irisk {

inline constexpr uint32_t kDmaConfigEntries = 16;

struct sCIspMetaDataSharedDMAEntry {
  uint8_t channelConfig[32];  // copied from the DMA channel's configuration
  uint8_t valid;              // 1 once the driver has filled the entry
  uint8_t unpacked;           // the format register's bit 16
  uint8_t pixelFormat;
  uint8_t bitsPerPixel;  // of that format
  uint16_t width;        // 14 bits
  uint16_t height;       // 14 bits
};
ASSERT_OFFSET(sCIspMetaDataSharedDMAEntry, valid, 32);
ASSERT_OFFSET(sCIspMetaDataSharedDMAEntry, pixelFormat, 34);
ASSERT_OFFSET(sCIspMetaDataSharedDMAEntry, width, 36);
ASSERT_OFFSET(sCIspMetaDataSharedDMAEntry, height, 38);
ASSERT_SIZE(sCIspMetaDataSharedDMAEntry, 40);

struct sCIspMetaDataSharedDMAConfig {
  uint32_t count;  // entries in use, 0 to kDmaConfigEntries
  sCIspMetaDataSharedDMAEntry entry[kDmaConfigEntries];
};
ASSERT_OFFSET(sCIspMetaDataSharedDMAConfig, entry, 4);
ASSERT_SIZE(sCIspMetaDataSharedDMAConfig, 644);
static_assert(HostMetaHeaderByte(kHostMetaDmaConfig) == 112, "the drivers find it at byte 112");

}  // namespace irisk
