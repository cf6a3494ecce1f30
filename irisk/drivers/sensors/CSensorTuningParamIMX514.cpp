// The IMX514's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX514.h"

#include "irisk/drivers/sensors/CImageSensorIMX514.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"

namespace irisk {

CSensorTuningParamIMX514::CSensorTuningParamIMX514(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX514::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX514::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX514(name, parent);
}

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX514::BCFPurpleFringeCoeffGet() {
  return CSensorTuningParamIMX414::PurpleFringe();
}

}  // namespace irisk
