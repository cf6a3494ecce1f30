// The IMX343's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX343.h"

#include "irisk/bases/tuning_sensor_ids.h"

namespace irisk {
namespace {

/// How the exposure engine turns this module's brightness into lux.
constexpr sLuxCalcParams kLuxCalc = {.calibration = 674, .calibrationShift = 5};

/// A 5 x 5 kernel with `centre` in the middle and -centre / 4 two pixels above, below, left and
/// right of it.
constexpr void Cross(int8_t (&kernel)[5][5], int8_t centre) {
  const auto side = static_cast<int8_t>(-centre / 4);
  kernel[2][2] = centre;
  kernel[0][2] = side;
  kernel[4][2] = side;
  kernel[2][0] = side;
  kernel[2][4] = side;
}

constexpr sBCFPurpleFringeCoeff PurpleFringe() {
  sBCFPurpleFringeCoeff coeff{};
  Cross(coeff.kernel[1], 4);
  Cross(coeff.kernel[2], 16);
  return coeff;
}

constexpr sBCFPurpleFringeCoeff kPurpleFringe = PurpleFringe();

}  // namespace

CSensorTuningParamIMX343::CSensorTuningParamIMX343(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kIMX343;
}

CSensorTuningParam* CSensorTuningParamIMX343::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX343(name, parent);
}

const sLuxCalcParams* CSensorTuningParamIMX343::LuxCalcParams() { return &kLuxCalc; }

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX343::BCFPurpleFringeCoeffGet() {
  return &kPurpleFringe;
}

}  // namespace irisk
