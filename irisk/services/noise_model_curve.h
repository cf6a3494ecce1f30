// A sensor noise model evaluated directly at given signal levels, in the parametrisation that the
// defective-pixel filter uses. Pure; safe anywhere.
#pragma once

#include <cstdint>

namespace irisk {

struct sSensorNoiseModel;

/// The noise deviation at each of the `count` levels, for a gain in 8.8 fixed point, scaled by
/// 2^`shift` and rounded. Writes nothing for a count of 0.
void computeNoiseModelCurve(const sSensorNoiseModel* model, uint16_t gain, uint8_t shift,
                            const uint16_t* levels, uint8_t count, uint32_t* out);

}  // namespace irisk
