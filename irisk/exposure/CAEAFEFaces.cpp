// The engine's side of the face-weighted exposure: the host's metering parameters and face-weight
// multiplier, and the integer square root that the face weights are taken through.

#include "irisk/exposure/CAEAFE.h"

namespace irisk {

uint32_t sqrti(uint32_t x) {
  uint32_t lo = 0;
  uint32_t hi = 65536;
  while (lo + 1 < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (uint64_t{mid} * mid > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

bool CAEAFE::SetFDMeteringParams(const sCAEFDExposureParameters* params) {
  if (fdAEState == nullptr || params == nullptr) {
    return false;
  }
  fdAEState->params = *params;
  return true;
}

bool CAEAFE::GetFDMeteringParams(sCAEFDExposureParameters* params) const {
  if (fdAEState == nullptr || params == nullptr) {
    return false;
  }
  *params = fdAEState->params;
  return true;
}

void CAEAFE::SetFdaeWeightMultiplier(int32_t multiplier) {
  fdaeWeightMultiplier = static_cast<float>(multiplier) * 0.0625f;
}

}  // namespace irisk
