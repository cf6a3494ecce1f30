// The boards' constant channel and multi-camera group tables, which ChannelMappingInit copies.

#pragma once

#include <cstdint>

#include "irisk/drivers/board/connectivity.h"

namespace irisk {

enum class eChannelTable : uint32_t {
  kDefault,
  kYq746,
  kVq57x,
  kVq918,
  kYq759,
  kKq57,
  kWq218,
  kWq218Dev01,
  kWq218Dev02,
  kWq218P1,
  kWq218P2,
  kKq8x,
  kKq8xDev02,
  kKq8xDev03,
  kKq8xDev04,
  kKq8xP1,
  kKq8xP2,
};

enum class eGroupTable : uint32_t { kDefault, kKq8x, kWq218, kKq57, kEmpty };

struct sChannelTable {
  const sVirtualChannel* channels;
  uint64_t count;
};
struct sGroupTable {
  const sMultiChannel* groups;
  uint64_t count;
};

sChannelTable ChannelTableGet(eChannelTable table);
sGroupTable GroupTableGet(eGroupTable table);

}  // namespace irisk
