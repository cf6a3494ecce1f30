// The IMX590's tuning object.

#include "irisk/drivers/sensors/CSensorTuningParamIMX590.h"

#include "irisk/drivers/sensors/CImageSensorIMX590.h"

namespace irisk {

CSensorTuningParamIMX590::CSensorTuningParamIMX590(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = CImageSensorIMX590::kSensorId;
}

CSensorTuningParam* CSensorTuningParamIMX590::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX590(name, parent);
}

}  // namespace irisk
