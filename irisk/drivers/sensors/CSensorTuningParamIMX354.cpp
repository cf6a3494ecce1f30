// The IMX354's tuning answers.

#include "irisk/drivers/sensors/CSensorTuningParamIMX354.h"

#include "base/arithmetic.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/drivers/sensors/CImageSensorIMX354.h"

namespace irisk {
namespace {

/// The lens-shading polynomials of mode 0, of modes 1 and 3, and of the others. Their values are
/// ours: flat about the centre until the module is measured.
constexpr sLSCPolynomialCoeff kFlat = {
    .coefficient = {1.0, 0.0, 0.0, 0.0, 0.0}, .centreX = 0.5, .centreY = 0.5};
constexpr sLSCPolynomialCoeff kPolynomials[3] = {kFlat, kFlat, kFlat};

/// The sharpening level that the tuning fixes.
constexpr uint8_t kSharpening = 96;

/// A level held to a byte: a low ratio takes 1.7 k past 255, which a plain byte store would wrap.
uint8_t LevelByte(float value) { return base::SaturatingCast<uint8_t>(value); }

}  // namespace

CSensorTuningParamIMX354::CSensorTuningParamIMX354(const char* name, vrm::CObject* parent)
    : CSensorTuningParamIMX314(name, parent) {
  tuningId_ = CImageSensorIMX354::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX354::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX354(name, parent);
}

const sLSCPolynomialCoeff* CSensorTuningParamIMX354::LSCPolynomialCoeffGet(uint16_t mode) {
  if (mode == 0) {
    return &kPolynomials[0];
  }
  return &kPolynomials[mode == 1 || mode == 3 ? 1 : 2];
}

void CSensorTuningParamIMX354::IspNrSharpeningGet(sIspNrSharpeningTuning* record, bool firstFlag,
                                                  bool secondFlag, uint32_t firstValue,
                                                  uint32_t secondValue, float ratio) {
  if (record == nullptr || firstFlag || secondFlag || firstValue != 0 || secondValue != 0) {
    return;
  }
  // The level falls by a third from ratio 0.55 to ratio 1.
  const float k = ((ratio - 0.55f) * -0.33f / 0.45f + 1.0f) * 128.0f;
  record->mbnrLevel[7] = {.value = LevelByte(k * 1.7f + 0.499f), .valid = 1};
  record->mbnrLevel[8] = {.value = LevelByte(k + 0.499f), .valid = 1};
  record->mbnrLevel[9] = {.value = LevelByte(k + 0.499f), .valid = 1};
  record->lceStrength = {.value = kSharpening, .valid = 1};
}

}  // namespace irisk
