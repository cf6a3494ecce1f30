// What the image flow hands the system configurator to program the multi-scale back end once:
// the pyramid's levels and the scratch memory they use.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kMsBELevels = 5;

struct sMsBEInitParam {
  uint32_t extraChannels;         // the level count, 0-4
  uint32_t size[kMsBELevels];     // bytes of each level
  uint64_t address[kMsBELevels];  // of each level; the low 32 bits are programmed
  uint32_t valueA;                // 13 bits: the low field of the one register they share
  uint32_t valueB;                // 13 bits: its high field
};
ASSERT_OFFSET(sMsBEInitParam, size, 4);
ASSERT_OFFSET(sMsBEInitParam, address, 24);
ASSERT_OFFSET(sMsBEInitParam, valueA, 64);
ASSERT_SIZE(sMsBEInitParam, 72);

}  // namespace irisk
