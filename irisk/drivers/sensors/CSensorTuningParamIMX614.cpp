// The IMX614's tuning tables.

#include "irisk/drivers/sensors/CSensorTuningParamIMX614.h"

#include "irisk/drivers/sensors/CImageSensorIMX614.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"

namespace irisk {

CSensorTuningParamIMX614::CSensorTuningParamIMX614(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX614::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX614::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX614(name, parent);
}

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX614::BCFPurpleFringeCoeffGet() {
  return CSensorTuningParamIMX414::PurpleFringe();
}

}  // namespace irisk
