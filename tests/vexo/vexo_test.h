// A booted vexo and its host driver, for the tests of this folder.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/host/vexo/vexo_host.h"
#include "sim/host/vexo/vexo_stream.h"

namespace sim {

struct Vexo {
  Vexo() { host.Boot(); }

  Chip chip;
  VexoBoard board{chip};
  VexoHost host{board};
};

/// A booted vexo that has taken the host's CONFIG, so that clients may start streams on it.
struct ConfiguredVexo : Vexo {
  ConfiguredVexo() { host.Config(); }
};

/// Queues every picture of `video` on the open stream, taking the results that come meanwhile.
inline void EncodeAll(VexoStream& stream, const Video& video) {
  for (const std::vector<uint8_t>& picture : video.frames) {
    stream.Encode(picture);
  }
}

}  // namespace sim
