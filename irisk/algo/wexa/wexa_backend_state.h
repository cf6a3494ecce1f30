// What the generation-12 set-ups of back-end scaler, GDC, vision, face detection, destinations and
// fusion keep for a channel between frames. Their owners add members here; the engine request reads
// only what the channel record holds.
#pragma once

#include <cstdint>

namespace irisk {

struct sWexaBackEndState {};

}  // namespace irisk
