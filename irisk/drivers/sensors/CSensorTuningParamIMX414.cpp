// The IMX414's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"

#include "irisk/drivers/sensors/CImageSensorIMX414.h"

namespace irisk {
namespace {

constexpr sBCFPurpleFringeCoeff MakePurpleFringe() {
  sBCFPurpleFringeCoeff table{};
  auto& k = table.kernel[2];
  k[2][2] = 12;
  k[0][2] = k[4][2] = k[2][0] = k[2][4] = -3;
  return table;
}

constexpr sBCFPurpleFringeCoeff kPurpleFringe = MakePurpleFringe();

}  // namespace

CSensorTuningParamIMX414::CSensorTuningParamIMX414(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX414::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX414::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX414(name, parent);
}

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX414::PurpleFringe() { return &kPurpleFringe; }

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX414::BCFPurpleFringeCoeffGet() {
  return PurpleFringe();
}

}  // namespace irisk
