// What the generation-12 set-ups of noise, highlight, demosaic, temporal filter, shading, tone
// mapping and tone curves keep for a channel between frames. Their owners add members here; the
// engine request reads only what the channel record holds.
#pragma once

#include <cstdint>

namespace irisk {

struct sWexaBayerState {};

}  // namespace irisk
