// The lens shift that the phase-detection processor corrects for, from the lens service's X/Y
// position.
#pragma once

#include <cmath>
#include <cstdint>

namespace irisk {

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
