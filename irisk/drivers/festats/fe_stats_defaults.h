// The statistics pipe's default registers: what construction, reset and resume write to each main
// and secondary area. Each list is (offset, value) pairs in the register-settings format, applied
// in order; the main list fills three tables through their data ports on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/layout.h"

namespace irisk::fe_stats {

struct sRegisterPair {
  uint32_t offset;
  uint32_t value;
};
ASSERT_SIZE(sRegisterPair, 8);

inline constexpr size_t kDefaultPairs = 829;

/// The main area's list, 6,632 bytes. Built on first use; the first call is made from one task.
std::span<const sRegisterPair> DefaultList();
/// The secondary area's list: one pair.
std::span<const sRegisterPair> SecondaryList();

/// Entry i of the default gamma table: 0, 0x10CD and 0x219A, then 65536 x log2(i) / 8 rounded and
/// limited to 0xFFFF.
uint32_t DefaultGamma(uint32_t i);

}  // namespace irisk::fe_stats
