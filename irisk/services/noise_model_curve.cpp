// The model: words 1 to 3 are unsigned 16.16 values, the conversion scale K, the read-noise term A
// measured at gain 8 and referred to gain 1, and the read noise B at gain 1. From A and B come two
// terms, g for the noise that the gain amplifies and h for what it does not; the read noise
// referred to the input at gain G is then sqrt(g^2 + (h / G)^2), and the deviation at a level adds
// the shot noise of that level in quadrature. All in single precision, as the tuning was made.

#include "irisk/services/noise_model_curve.h"

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/sensor_noise_model.h"

namespace irisk {
namespace {

float Fixed16(uint32_t word) { return static_cast<float>(word) / 65536.0f; }

}  // namespace

void computeNoiseModelCurve(const sSensorNoiseModel* model, uint16_t gain, uint8_t shift,
                            const uint16_t* levels, uint8_t count, uint32_t* out) {
  const float a = Fixed16(model->words[2]);
  const float b = Fixed16(model->words[3]);
  const float a2 = a * a;
  const float b2 = b * b;
  const float s1 = a2 + b2;
  const float s2 = b2 + a2 / 64.0f;
  const float g = std::sqrt(s1 * 1.0332f - s2 * 1.0481f);
  const float h = std::sqrt(s2 * 2.064f - s1 * 1.0481f);
  const float gainValue = static_cast<float>(gain) / 256.0f;
  const float readNoise = std::sqrt(g * g + (h / gainValue) * (h / gainValue));
  const float scale = Fixed16(model->words[1]);
  const float factor = std::ldexp(1.0f, shift);
  for (uint8_t i = 0; i < count; ++i) {
    const float level = static_cast<float>(levels[i]);
    const float shot = gainValue * std::sqrt(level / gainValue / scale);
    const float read = gainValue * readNoise;
    const float deviation = scale * std::sqrt(shot * shot + read * read);
    out[i] = base::SaturatingCast<uint32_t>(std::trunc(deviation * factor + 0.5f));
  }
}

}  // namespace irisk
