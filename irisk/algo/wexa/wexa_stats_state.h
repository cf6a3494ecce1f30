// What the generation-12 set-ups of statistics, decimation, windows, AF tiles, black level and
// phase detection keep for a channel between frames. Their owners add members here; the engine
// request reads only what the channel record holds.
#pragma once

#include <cstdint>

namespace irisk {

struct sWexaStatsState {
  uint32_t stillSectionMask;  // the register sections and processing bits of still frames
};

}  // namespace irisk
