// The firmware image of a secondary processor: one plain block, or segments that a trailer lists.
#pragma once

#include "base/layout.h"

inline constexpr uint32_t ULX_CPU_TRAILER_MAGIC = 0x67737766;  // "fwsg"
inline constexpr uint32_t ULX_CPU_TRAILER_VERSION = 1;

/// The image's last bytes.
struct ULX_cpu_trailer {
  uint32_t magic;
  uint32_t version;
  uint32_t table_offset;
  uint32_t segment_count;
  uint8_t reserved[16];
};
ASSERT_SIZE(ULX_cpu_trailer, 32);

struct ULX_cpu_segment_entry {
  uint64_t target;  // in the secondary processor's addresses
  uint32_t offset;
  uint32_t size;
  uint32_t memory_size;  // 0: the same
  uint32_t flags;
  uint64_t extra;
};
ASSERT_SIZE(ULX_cpu_segment_entry, 32);

inline constexpr uint32_t ULX_CPU_HEADER_MAGIC = 0x64697575;  // "uuid"
inline constexpr uint32_t ULX_CPU_HEADER_VERSION = 4;
/// Where in the first segment the header may be.
inline constexpr uint32_t ULX_CPU_HEADER_OFFSETS[] = {0x20,   0xc0,   0x204,  0xc00,
                                                      0x1020, 0x1204, 0x4020, 0x4204};

/// Offsets count from the first segment's address.
struct PACKED ULX_cpu_header {
  uint32_t magic;
  uint32_t version;
  uint32_t kernel_name_offset;  // 0: none
  uint32_t client_name_offset;
  uint8_t identifier[16];
  uint64_t entry;
  uint32_t parameters_offset;
  uint32_t parameters_size;
  uint64_t loader_value;
};
ASSERT_OFFSET(ULX_cpu_header, entry, 32);
ASSERT_SIZE(ULX_cpu_header, 56);
