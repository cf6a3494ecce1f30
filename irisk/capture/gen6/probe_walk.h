// The walk of a probe table that device discovery makes: from the start index on, wrapping at the
// table's end, until a probe answers or the walk is back at its start.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kProbeNone = 0xFFFFFFFF;

/// The index whose `probe(index)` answered true, or kProbeNone. A start beyond the table's
/// `count` rows probes nothing.
template <typename Probe>
uint32_t ProbeWalk(uint32_t count, uint32_t start, Probe probe) {
  if (start >= count) {
    return kProbeNone;
  }
  uint32_t index = start;
  do {
    if (probe(index)) {
      return index;
    }
    index = index + 1 < count ? index + 1 : 0;
  } while (index != start);
  return kProbeNone;
}

}  // namespace irisk
