// The OV6211's tuning object.

#include "irisk/drivers/sensors/CSensorTuningParamOV6211.h"

#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/drivers/sensors/CImageSensorOV6211.h"

namespace irisk {

CSensorTuningParamOV6211::CSensorTuningParamOV6211(const char* name, vrm::CObject* parent)
    : CSensorTuningParam(name, parent) {
  tuningId_ = sensor_ids::kOV6211;
}

CSensorTuningParam* CSensorTuningParamOV6211::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamOV6211(name, parent);
}

uint32_t CSensorTuningParamOV6211::IDGet() const { return CImageSensorOV6211::kSensorId; }

}  // namespace irisk
