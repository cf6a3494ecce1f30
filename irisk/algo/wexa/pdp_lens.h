// The lens shift that the phase-detection processors of the raw and statistics paths correct for,
// from the lens service's X/Y position, and the channel's sensor description they are made from.
#pragma once

#include <cmath>
#include <cstdint>

namespace irisk {

struct sAlgoControlChDescr;
struct sMetaData;
namespace PDAF {
struct Sensor;
}

/// The time-stamp span of a frame's exposure over which the lens position is averaged.
struct sPdpLensWindow {
  uint64_t start;
  uint64_t end;
};
sPdpLensWindow PdpLensWindowOf(const sMetaData& m);

/// The processor's lens offsets of a frame: the lens service's position averaged over the
/// exposure, or the newest sample it holds for the camera; 0 without the service or past its six
/// cameras.
struct sPdpLensOffsets {
  int16_t x = 0;
  int16_t y = 0;
};
sPdpLensOffsets PdpLensOffsetsOf(const sMetaData& m);

/// The channel's phase-detection sensor description, as the host set it.
PDAF::Sensor PdafSensorOf(const sAlgoControlChDescr& d);

/// The processor's 16-bit lens offset of a lens position: the position in 1/256 (truncated), then
/// halved; 65536 and more give 32767 and anything below -65536 gives -32768.
inline int16_t PdpLensOffset(float position) {
  const float scaled = std::trunc(position * 256.0f);
  if (std::isnan(scaled)) {
    return 0;
  }
  if (scaled >= 65536.0f) {
    return 32767;
  }
  if (scaled < -65536.0f) {
    return -32768;
  }
  return static_cast<int16_t>(static_cast<int32_t>(scaled) / 2);
}

}  // namespace irisk
