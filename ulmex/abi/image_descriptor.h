// The record through which the host's loader finds its way around an Ulmex image.

#pragma once

#include <cstdint>

#include "base/layout.h"

/// Where the descriptor lies within the image's second page.
inline constexpr uint32_t ULX_IMAGE_DESCRIPTOR_OFFSET = 0x204;
inline constexpr uint32_t ULX_IMAGE_DESCRIPTOR_VERSION = 4;

/// Addresses are link addresses. The 32-bit ones count from the image's first byte, which is the
/// same thing in an image linked at 0.
struct PACKED ULX_image_descriptor {
  char magic[4];  // "uuid"
  uint32_t version;
  uint32_t kernel_version_address;
  uint32_t client_version_address;
  uint8_t uuid[16];
  uint32_t parameter_block_address;
  uint32_t parameter_block_size;
  uint64_t reserved0;
  uint32_t data_link_address;
  uint32_t reserved1;
  uint64_t data_load_address;  // physical, set by the loader; 0: at its link offset from the text
  uint64_t kernel_version_address64;
  uint64_t client_version_address64;
};
ASSERT_OFFSET(ULX_image_descriptor, uuid, 16);
ASSERT_OFFSET(ULX_image_descriptor, parameter_block_address, 32);
ASSERT_OFFSET(ULX_image_descriptor, data_link_address, 48);
ASSERT_OFFSET(ULX_image_descriptor, data_load_address, 56);
ASSERT_SIZE(ULX_image_descriptor, 80);
